// UnZipper: the archive object, extraction of the current entry, and
// extraction of the whole archive.
#include <zip/zip.h>

#include <sys/stat.h>
#include <utime.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <utility>

#include <utils/fileutils.h>
#include <zip/format/central_directory.h>
#include <zip/format/dos_time.h>
#include <zip/io/buffered_file.h>
#include <zip/io/kept_folder.h>
#include <zip/io/worker_threads.h>
#include <zip/read/archive_opening.h>
#include <zip/read/entry_errors.h>
#include <zip/read/entry_extraction.h>
#include <zip/read/entry_read_ahead.h>
#include <zip/read/entry_reader.h>
#include <zip/read/output_file.h>
#include <zip/status/callback_run.h>
#include <zip/status/failure.h>
#include <zip/status/progress_reporter.h>

namespace orvel {
namespace zip {

using namespace orvel::utils;

UnZipper::UnZipper(const orvel_ustring& archivePath)
    : state_(new detail::ReaderState), archivePath_(archivePath)
{
    archive_ = detail::openArchive(archivePath_, state_.get(), &lastError_);
}

UnZipper::UnZipper(const orvel_ustring& archivePath, const orvel_ustring& destinationFolder)
    : state_(new detail::ReaderState),
      archivePath_(archivePath),
      destinationFolder_(FixPathString(destinationFolder))
{
    archive_ = detail::openArchive(archivePath_, state_.get(), &lastError_);
}

UnZipper::~UnZipper()
{
    if (archive_ == nullptr)
        return;
    // Closing the open entry is where minizip reports its CRC-32 check. An
    // entry we read ourselves was checked as it was read.
    if (!state_->ownEntryOpen && (state_->extractionTried || !state_->listed)) {
        const int result = unzCloseCurrentFile(archive_);
        if (result != UNZ_OK)
            std::printf("error %d with zipfile in unzCloseCurrentFile\n", result);
    }
    unzClose(archive_);
}

int UnZipper::ExtractCurrentFile()
{
    if (detail::refusedInsideCallback(callbackRun_))
        return UNZ_PARAMERROR;
    std::uint64_t size = 0;
    if (archive_ != nullptr && state_->current < state_->directory.entries.size())
        size = state_->directory.entries[state_->current].uncompressedSize;
    detail::ProgressReporter progress(progress_, size, 1, {&callbackRun_, &lastError_});
    const detail::ReadFailureScope readFailures(archive_ != nullptr ? state_->file : nullptr, &lastError_);
    const int result = extractCurrent(&progress, nullptr);
    progress.rethrowCallbackException();
    return result;
}

int UnZipper::extractCurrent(detail::ProgressReporter* progress, detail::KeptFolder* keptFolder)
{
    lastError_ = Error();
    if (archive_ == nullptr) {
        lastError_ = state_->withoutArchive(archivePath_);
        return UNZ_PARAMERROR;
    }
    state_->extractionTried = true;
    const detail::CentralDirectory& directory = state_->directory;
    if (directory.state != detail::DirectoryState::kReadable) {
        lastError_ = detail::failure(ErrorCode::InconsistentArchive, archivePath_);
        return UNZ_BADZIPFILE;
    }
    if (state_->current >= directory.entries.size()) {
        lastError_ = detail::failure(ErrorCode::NotFound, archivePath_);
        return UNZ_END_OF_LIST_OF_FILE;
    }
    detail::EntryReader reader(archive_, state_.get(), state_->current);
    const detail::EntryRecord& entry = reader.entry();
    if (entry.damaged) {
        lastError_ = detail::failure(ErrorCode::InconsistentArchive, archivePath_);
        return UNZ_BADZIPFILE;
    }

    // The name as text (a legacy code page's bytes become their characters),
    // as a C string: a name stops at its first zero byte.
    std::string text;
    if (!state_->names.text(state_->file, directory, state_->current, &text)) {
        lastError_ = detail::failure(ErrorCode::InconsistentArchive, archivePath_);
        return UNZ_BADZIPFILE;
    }
    const orvel_ustring entryName(text.c_str());
    detail::OutputNames names{destinationFolder_, std::string(), orvel_ustring(), false};
    if (!detail::placeBelowDestination(entryName, &names, &lastError_))
        return UNZ_ERRNO;  // refused before anything is created
    detail::OutputFile output(names, entry, state_.get(), progress, keptFolder, outputStream_);
    const int result =
        detail::extractEntry(&reader, progress, {entryName, names.folderEntry, false}, &output, &lastError_);

    // Recorded whatever the result once its output was to be made: the
    // caller may want to clean up after a failure.
    if (recording_ && output.reachedOutput())
        recordedPaths_.push_back(names.outputPath);
    return result;
}

void UnZipper::ChangeFileDate(const orvel_ustring& path, unsigned long /*dosDate*/, tm_unz date)
{
    struct utimbuf times;
    times.actime = detail::localTimeOf(date);
    times.modtime = times.actime;
    ::utime(path.utf8().c_str(), &times);
}

int UnZipper::Extract()
{
    if (detail::refusedInsideCallback(callbackRun_))
        return 0;
    lastError_ = Error();
    const detail::ReadFailureScope readFailures(state_->file, &lastError_);
    state_->extractionTried = true;
    if (!IsDirectory(destinationFolder_)) {
        errno = 0;
        // The reason is the failed mkdir's (EACCES, say), not the look
        // after it.
        if (!MakeDirectory(destinationFolder_)) {
            lastError_ = detail::systemFailure(errno, ErrorCode::WriteFailed, destinationFolder_);
            return 0;
        }
    }
    if (archive_ == nullptr) {
        // An archive of no entries has nothing to extract: 0, and no failure.
        if (!state_->emptyArchive)
            lastError_ = state_->openError;
        return 0;
    }
    // Still there to read the entries from: a status that cannot be read
    // says why.
    struct stat archiveStatus;
    const bool statusRead = ::stat(FileSystemRepresentation(archivePath_).c_str(), &archiveStatus) == 0;
    if (!statusRead || !S_ISREG(archiveStatus.st_mode)) {
        lastError_ = statusRead ? detail::failure(ErrorCode::NotFound, archivePath_)
                                : detail::systemFailure(errno, ErrorCode::ReadFailed, archivePath_);
        return 0;
    }
    const detail::CentralDirectory& directory = state_->directory;
    const std::size_t count = directory.entries.size();
    if (directory.state != detail::DirectoryState::kReadable || count == 0 || count > INT_MAX) {
        // No entries from a directory that could not be read is no empty archive.
        if (count != 0 || directory.state != detail::DirectoryState::kReadable)
            lastError_ = detail::failure(ErrorCode::InconsistentArchive, archivePath_);
        return 0;
    }
    // What is left to extract, from the current entry to the last.
    std::uint64_t bytesLeft = 0;
    for (std::size_t index = state_->current; index < count; ++index)
        bytesLeft += directory.entries[index].uncompressedSize;
    detail::ProgressReporter progress(progress_, bytesLeft, count - state_->current,
                                      {&callbackRun_, &lastError_});
    // Workers inflate the entries ahead while this thread makes the files,
    // as many as the writer's tree gets.
    const unsigned workers = count - state_->current > 1 ? detail::workerThreadsForThisProcess() : 0;
    detail::EntryReadAhead readAhead(directory, detail::bufferedFileDescriptor(state_->file), state_->current,
                                     count, workers);
    const detail::ReadAheadInUse inUse(&state_->readAhead, &readAhead);
    // Each file's folder is kept for the files after it in the same folder
    // unless a callback may change the folders between entries.
    detail::KeptFolder keptFolder;
    detail::KeptFolder* kept = progress.active() ? nullptr : &keptFolder;
    // From the current entry on: no rewind, so a second call starts at the last entry.
    for (std::size_t done = 0; done < count; ++done) {
        if (extractCurrent(&progress, kept) != UNZ_OK) {
            progress.rethrowCallbackException();
            return 0;
        }
        readAhead.advance();
        if (done + 1 < count) {
            if (state_->current + 1 >= count) {
                lastError_ = detail::failure(ErrorCode::NotFound, archivePath_);
                return 0;  // the end of the list
            }
            ++state_->current;
        }
    }
    return static_cast<int>(count);
}

int UnZipper::UnZip(const orvel_ustring& archivePath, const orvel_ustring& destinationFolder)
{
    UnZipper reader(archivePath, destinationFolder);
    return reader.Extract();
}

int UnZipper::UnZip(const orvel_ustring& archivePath, const orvel_ustring& destinationFolder,
                    const ProgressCallback& progress, Error* error)
{
    UnZipper reader(archivePath, destinationFolder);
    reader.SetProgressCallback(progress);
    // What the callback throws passes on once Extract stopped as for a
    // cancel, which error then tells.
    struct ErrorScope {
        const UnZipper& reader;
        Error* error;
        ~ErrorScope()
        {
            if (error != nullptr)
                detail::setError(error, reader.LastError());
        }
    } scope{reader, error};
    return reader.Extract();
}

}  // namespace zip
}  // namespace orvel
