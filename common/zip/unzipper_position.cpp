// UnZipper: one entry by its place in the directory, to a stream or only
// checked. No name is looked up, so a name stored twice or holding a zero
// byte reaches each of its entries, and nothing is made on disk.
#include <zip/zip.h>

#include <zip/format/central_directory.h>
#include <zip/read/entry_errors.h>
#include <zip/read/entry_reader.h>
#include <zip/read/entry_sink.h>
#include <zip/read/reporting_sink.h>
#include <zip/status/callback_run.h>
#include <zip/status/failure.h>
#include <zip/status/progress_reporter.h>

namespace orvel {
namespace zip {

namespace {

// Where the data of an entry that is only checked goes.
class DroppingSink : public detail::EntrySink {
public:
    bool write(const unsigned char*, std::size_t) override { return true; }
};

}  // namespace

bool UnZipper::ExtractEntryToOStream(std::size_t index, std::ostream* stream)
{
    if (detail::refusedInsideCallback(callbackRun_))
        return false;
    if (archive_ == nullptr) {
        lastError_ = state_->withoutArchive(archivePath_);
        return false;
    }
    lastError_ = Error();
    const detail::ReadFailureScope readFailures(state_->file, &lastError_);
    state_->extractionTried = true;
    const detail::CentralDirectory& directory = state_->directory;
    if (directory.state != detail::DirectoryState::kReadable) {
        lastError_ = detail::failure(ErrorCode::InconsistentArchive, archivePath_);
        return false;
    }
    if (index >= detail::listedEntryCount(directory)) {
        lastError_ = detail::failure(ErrorCode::NotFound, archivePath_);
        return false;
    }
    state_->current = index;
    // The name as text, for the reports and the reasons; the archive's when
    // it cannot be read back.
    std::string text;
    const orvel_ustring entryName =
        state_->names.text(state_->file, directory, index, &text) ? orvel_ustring(text) : archivePath_;
    detail::EntryReader reader(archive_, state_.get(), index);
    const detail::EntryRecord& entry = reader.entry();
    if (reader.check() != UNZ_OK) {
        lastError_ = detail::failure(ErrorCode::InconsistentArchive, entryName);
        return false;
    }
    detail::ProgressReporter progress(progress_, entry.uncompressedSize, 1, {&callbackRun_, &lastError_});
    if (!progress.startEntry(entryName)) {
        lastError_ = detail::failure(ErrorCode::Cancelled, entryName);
        progress.rethrowCallbackException();
        return false;
    }
    // A folder's data is never read, as extraction treats it.
    const std::size_t length = entryName.length();
    const bool folderEntry = length > 0 && entryName[length - 1] == '/';
    if (!folderEntry) {
        const int opened = reader.open();
        if (opened != UNZ_OK) {
            lastError_ = detail::failure(
                opened == UNZ_INTERNALERROR ? ErrorCode::OutOfMemory : detail::refusalCode(entry), entryName);
            return false;
        }
        DroppingSink dropped;
        detail::StreamSink written(stream);
        detail::ReportingSink sink(stream != nullptr ? static_cast<detail::EntrySink*>(&written) : &dropped,
                                   &progress);
        const int result = reader.readTo(&sink);
        if (result != UNZ_OK) {
            lastError_ = progress.cancelled() ? detail::failure(ErrorCode::Cancelled, entryName)
                         : sink.sinkFailed()  ? detail::failure(ErrorCode::WriteFailed, entryName)
                                              : detail::failure(detail::readFailureCode(result), entryName);
            progress.rethrowCallbackException();
            return false;
        }
    }
    if (!progress.endEntry()) {
        lastError_ = detail::failure(ErrorCode::Cancelled, entryName);
        progress.rethrowCallbackException();
        return false;
    }
    return true;
}

}  // namespace zip
}  // namespace orvel
