// UnZipper: one entry by its place in the directory, to a stream or only
// checked. No name is looked up, so a name stored twice or holding a zero
// byte reaches each of its entries, and nothing is made on disk.
#include <zip/zip.h>

#include <zip/format/central_directory.h>
#include <zip/read/entry_errors.h>
#include <zip/read/entry_extraction.h>
#include <zip/read/entry_reader.h>
#include <zip/status/callback_run.h>
#include <zip/status/failure.h>
#include <zip/status/progress_reporter.h>

namespace orvel {
namespace zip {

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
    detail::ProgressReporter progress(progress_, reader.entry().uncompressedSize, 1,
                                      {&callbackRun_, &lastError_});
    // A folder's data is never read, as extraction treats it.
    const std::size_t length = entryName.length();
    const bool folderEntry = length > 0 && entryName[length - 1] == '/';
    detail::StreamOutput output(stream, entryName);
    const int result =
        detail::extractEntry(&reader, &progress, {entryName, folderEntry, false}, &output, &lastError_);
    progress.rethrowCallbackException();
    return result == UNZ_OK;
}

}  // namespace zip
}  // namespace orvel
