// UnZipper: the archive object, extraction of the current entry, and
// extraction of the whole archive.
#include <zip/zip.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <utime.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <utility>

#include <utils/fileutils.h>
#include <zip/io/buffered_file.h>
#include <zip/io/descriptor.h>
#include <zip/io/folder_descriptors.h>
#include <zip/io/kept_folder.h>
#include <zip/io/replacement_file.h>
#include <zip/io/worker_threads.h>
#include <zip/format/central_directory.h>
#include <zip/read/entry_read_ahead.h>
#include <zip/read/entry_reader.h>
#include <zip/read/entry_sink.h>
#include <zip/format/dos_time.h>
#include <zip/format/end_record.h>
#include <zip/read/output_path.h>
#include <zip/read/entry_errors.h>
#include <zip/read/reporting_sink.h>
#include <zip/status/callback_run.h>
#include <zip/status/failure.h>
#include <zip/status/progress_reporter.h>

namespace orvel {
namespace zip {

using namespace orvel::utils;

namespace {

constexpr unsigned kPermissionBits = 0777;
constexpr unsigned kOwnerRead = 0400;
constexpr unsigned kFileTypeBits = 0170000;
constexpr unsigned kLinkType = 0120000;
constexpr orvel_ustring::unit_type kSlash = '/';

bool isFolderEntry(const orvel_ustring& storedName)
{
    return !storedName.empty() && storedName[storedName.length() - 1] == kSlash;
}

// The Unix mode in the high half of the external attributes, permission bits
// only; the owner can always read what we write. False when none is stored,
// or they are a link's (0777 whatever it points at), which is extracted as
// a regular file: the file keeps the mode it was made with, 0666 less the
// umask.
bool storedMode(std::uint32_t externalAttributes, mode_t* mode)
{
    const unsigned stored = externalAttributes >> 16;
    if ((stored & kPermissionBits) == 0 || (stored & kFileTypeBits) == kLinkType)
        return false;
    *mode = static_cast<mode_t>((stored & kPermissionBits) | kOwnerRead);
    return true;
}

// Where an entry's output goes, below the destination: the folder (a folder
// entry's own folder) and the output's name there, from the entry's path in
// normal form.
struct OutputPlace {
    std::string folder;
    std::string leaf;
};

OutputPlace outputPlace(const std::string& normalName, bool folderEntry)
{
    if (folderEntry)
        return {normalName, std::string()};
    const std::string::size_type lastSlash = normalName.rfind('/');
    if (lastSlash == std::string::npos)
        return {std::string(), normalName};
    return {normalName.substr(0, lastSlash), normalName.substr(lastSlash + 1)};
}

// The folder at folder below the destination, made where missing. The
// destination may be reached through a link, as the caller named it; the
// folders below it are opened one by one, never through a link, and the
// output is then made relative to the last of them, so nothing is looked up
// by path again: a folder swapped for a link between entries (or during
// one) refuses the entry instead of leading elsewhere. *destination keeps
// the destination open from one entry to the next.
detail::Descriptor openOutputFolder(const orvel_ustring& destinationFolder, const std::string& folder,
                                    detail::Descriptor* destination)
{
    const auto openDestination = [&] {
        if (MakeDirectory(destinationFolder))
            *destination = detail::openFolder(FileSystemRepresentation(destinationFolder));
        return static_cast<bool>(*destination);
    };
    // A destination removed since the last entry (the caller may do so
    // between two calls) is made and opened again: a folder below it then
    // cannot be made, and it has no links left.
    struct stat status;
    const bool removed =
        *destination && folder.empty() && ::fstat(destination->get(), &status) == 0 && status.st_nlink == 0;
    if ((!*destination || removed) && !openDestination())
        return detail::Descriptor();
    detail::Descriptor opened = detail::openOrMakeFolderBelow(destination->get(), folder);
    if (!opened && errno == ENOENT && openDestination())
        opened = detail::openOrMakeFolderBelow(destination->get(), folder);
    return opened;
}

// Opens the archive through the buffered file functions, reads its central
// directory into *state, and opens it in minizip through a view that shows
// minizip the archive the library read.
unzFile openArchive(const orvel_ustring& archivePath, detail::ReaderState* state)
{
    zlib_filefunc64_def functions;
    detail::fillBufferedReadFunctions(&functions, &state->file);
    errno = 0;
    const voidpf stream = functions.zopen64_file(functions.opaque, archivePath.utf8().c_str(),
                                                 ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
    if (stream == nullptr) {
        const int why = errno;
        state->openError = detail::systemFailure(
            why, why == EISDIR ? ErrorCode::NotRegularFile : ErrorCode::ReadFailed, archivePath);
        state->file = nullptr;
        return nullptr;
    }
    // Closed again should reading the directory throw (out of memory): the
    // constructor then ends without the destructor that would close it.
    const auto closeStream = [&functions](voidpf open) { functions.zclose_file(functions.opaque, open); };
    std::unique_ptr<void, decltype(closeStream)> streamCloser(stream, closeStream);
    state->directory = detail::readCentralDirectory(state->file);
    // An archive of no entries is its end record alone, at the file's start,
    // where neither minizip 1.1 nor its search from the end looks.
    if (state->directory.state == detail::DirectoryState::kUnread) {
        detail::BufferedFile* file = state->file;
        const detail::ReadAt read = [file](std::uint64_t offset, unsigned char* to, std::size_t count) {
            return detail::readBufferedFile(file, to, count, offset);
        };
        std::string comment;
        state->emptyArchive = detail::readsAsEmptyArchive(read, state->directory.fileSize, &comment);
    }
    // Records found wanting after a failed read were never read: the disk
    // failed, not the archive.
    if (const int readError = detail::bufferedFileError(state->file)) {
        state->openError = detail::systemFailure(readError, ErrorCode::ReadFailed, archivePath);
        state->file = nullptr;
        state->emptyArchive = false;
        return nullptr;
    }

    detail::ArchiveView& view = state->view;
    view.file = functions;
    view.stream = stream;
    view.end = state->directory.fileSize;
    if (state->directory.state != detail::DirectoryState::kUnread) {
        view.start = state->directory.bytesBefore;
        view.end = state->directory.archiveEnd;
        view.hideZip64Locators = !state->directory.zip64;
    }
    zlib_filefunc64_def viewFunctions;
    detail::fillArchiveViewFunctions(&viewFunctions, &view);
    streamCloser.release();  // minizip closes it, also when the open fails
    unzFile archive = unzOpen2_64("", &viewFunctions);
    view.opening = false;
    if (archive == nullptr) {
        state->file = nullptr;
        if (!state->emptyArchive)
            state->openError = detail::failure(ErrorCode::NotAnArchive, archivePath);
    }
    return archive;
}

// Opens the archive as openArchive does, and puts in *reason what a new
// object's LastError says: why the archive could not be opened, or that its
// directory cannot be trusted. Nothing that may throw (out of memory) comes
// after the archive is open, which the constructor could then not close.
unzFile openWithReason(const orvel_ustring& archivePath, detail::ReaderState* state, Error* reason)
{
    Error inconsistent = detail::failure(ErrorCode::InconsistentArchive, archivePath);
    unzFile archive = openArchive(archivePath, state);
    if (archive == nullptr)
        *reason = state->openError;
    else if (state->directory.state != detail::DirectoryState::kReadable)
        *reason = std::move(inconsistent);
    return archive;
}

// Why an entry's folder could not be opened or made below the destination:
// a link on the way (the walk never follows one, and reports it only as a
// component that is no folder), or the system's reason.
Error folderFailure(const orvel_ustring& destinationFolder, const std::string& folderName, bool folderEntry,
                    int systemError, const orvel_ustring& outputPath)
{
    if (systemError == ENOTDIR || systemError == ELOOP) {
        std::string path = FileSystemRepresentation(destinationFolder);
        const std::string folder = folderEntry ? folderName : folderName.substr(0, folderName.rfind('/') + 1);
        std::size_t start = 0;
        while (start < folder.size()) {
            std::size_t end = folder.find('/', start);
            if (end == std::string::npos)
                end = folder.size();
            path += "/" + folder.substr(start, end - start);
            struct stat status;
            if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
                return detail::failure(ErrorCode::LinkOnPath, orvel_ustring(path.c_str()));
            start = end + 1;
        }
    }
    return detail::systemFailure(systemError, ErrorCode::WriteFailed, outputPath);
}

}  // namespace

UnZipper::UnZipper(const orvel_ustring& archivePath)
    : state_(new detail::ReaderState), archivePath_(archivePath)
{
    archive_ = openWithReason(archivePath_, state_.get(), &lastError_);
}

UnZipper::UnZipper(const orvel_ustring& archivePath, const orvel_ustring& destinationFolder)
    : state_(new detail::ReaderState),
      archivePath_(archivePath),
      destinationFolder_(FixPathString(destinationFolder))
{
    archive_ = openWithReason(archivePath_, state_.get(), &lastError_);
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
    orvel_ustring storedName(text.c_str());
    const orvel_ustring entryName = storedName;
    const bool folderEntry = isFolderEntry(storedName);
    const orvel_ustring relativeName = detail::relativeToDestination(std::move(storedName));
    if (!detail::staysInsideDestination(relativeName)) {
        lastError_ = detail::failure(ErrorCode::NameRefused, entryName);
        return UNZ_ERRNO;  // refused before anything is created
    }
    const orvel_ustring entryDirectory = GetFileDirectory(relativeName);
    const orvel_ustring entryLeaf = GetFileName(relativeName, true);
    const orvel_ustring rebuiltName = AppendToPath(entryDirectory, entryLeaf);
    const orvel_ustring outputPath = FixPathString(AppendToPath(destinationFolder_, rebuiltName));
    if (!detail::fitsFileSystem(FileSystemRepresentation(outputPath))) {
        lastError_ = detail::systemFailure(ENAMETOOLONG, ErrorCode::NameRefused, entryName);
        return UNZ_ERRNO;
    }

    const int checked = reader.check();
    if (checked != UNZ_OK) {
        lastError_ = detail::failure(ErrorCode::InconsistentArchive, entryName);
        return checked;
    }
    if (!progress->startEntry(entryName)) {
        lastError_ = detail::failure(ErrorCode::Cancelled, entryName);
        return UNZ_ERRNO;
    }

    const std::string folderName = FileSystemRepresentation(FixPathString(rebuiltName));
    const OutputPlace place = outputPlace(folderName, folderEntry);
    // The entries of an archive only add files and folders, and a file
    // cannot take a folder's place: a kept folder is the one the walk would
    // find again. A folder entry drops it all the same.
    detail::Descriptor folder;
    if (keptFolder != nullptr && folderEntry)
        keptFolder->forget();
    else if (keptFolder != nullptr)
        folder = keptFolder->take(place.folder);
    const bool folderWasKept = static_cast<bool>(folder);
    const auto openFolder = [&] {
        folder = openOutputFolder(destinationFolder_, place.folder, &state_->destination);
        if (!folder) {
            const int systemError = errno;
            lastError_ = folderFailure(destinationFolder_, folderName, folderEntry, systemError, outputPath);
        }
        return static_cast<bool>(folder);
    };
    if (!folder && !openFolder())
        return UNZ_ERRNO;
    if (folderEntry) {
        if (!progress->endEntry()) {
            lastError_ = detail::failure(ErrorCode::Cancelled, entryName);
            return UNZ_ERRNO;
        }
        return UNZ_OK;
    }

    const int opened = reader.open();
    if (opened != UNZ_OK) {
        lastError_ = detail::failure(
            opened == UNZ_INTERNALERROR ? ErrorCode::OutOfMemory : detail::refusalCode(entry), entryName);
        return opened;
    }

    int result = UNZ_OK;
    // Why the data did not all get out: a cancel, the sink, or the reader.
    const auto readFailure = [&](const detail::ReportingSink& sink, int readResult) {
        if (progress->cancelled())
            return detail::failure(ErrorCode::Cancelled, entryName);
        if (sink.sinkFailed())
            return detail::systemFailure(sink.systemError(), ErrorCode::WriteFailed, outputPath);
        return detail::failure(detail::readFailureCode(readResult), entryName);
    };
    if (outputStream_ != nullptr) {
        detail::StreamSink stream(outputStream_);
        detail::ReportingSink sink(&stream, progress);
        result = reader.readTo(&sink);
        if (result == UNZ_OK && !progress->endEntry())
            result = UNZ_ERRNO;
        if (result != UNZ_OK)
            lastError_ = readFailure(sink, result);
    } else {
        // Made at its name when that is free, else beside it: so a link at
        // the name is replaced, never written through, and what was there
        // survives a failed entry.
        detail::ReplacementFile file;
        constexpr mode_t kMode = detail::ReplacementFile::kOrdinaryMode;
        mode_t mode = kMode;
        const bool modeStored = storedMode(entry.externalAttributes, &mode);
        // Without a stored mode a file made beside its name is made with
        // the mode it keeps, as one made at its name is.
        const detail::ReplacementFile::Beside beside = modeStored ? detail::ReplacementFile::Beside::OwnerOnly
                                                                  : detail::ReplacementFile::Beside::AsAsked;
        bool created = file.createAtFreeName(std::move(folder), place.leaf, kMode, beside);
        // A kept folder that another process removed since is walked to
        // again, as it would have been without keeping it.
        if (!created && folderWasKept && errno == ENOENT) {
            keptFolder->forget();
            if (!openFolder())
                return UNZ_ERRNO;
            created = file.createAtFreeName(std::move(folder), place.leaf, kMode, beside);
        }
        if (!created) {
            lastError_ = detail::systemFailure(errno, ErrorCode::WriteFailed, outputPath);
            result = UNZ_ERRNO;
        } else {
            detail::DescriptorSink descriptor(file.descriptor());
            detail::ReportingSink sink(&descriptor, progress);
            // A large entry may go straight into its file, in one call that
            // reports only when it is done; a full disk then fails before
            // any of it is written.
            const detail::MappedOutcome mapped = reader.readMapped(file.descriptor());
            const bool noRoom = mapped == detail::MappedOutcome::kWriteFailed;
            const int mappedError = errno;
            if (mapped == detail::MappedOutcome::kDone)
                result = progress->addBytes(entry.uncompressedSize) ? UNZ_OK : UNZ_ERRNO;
            else
                result = noRoom ? UNZ_ERRNO : reader.readTo(&sink);
            // The entry's last report comes before its file is in place, so
            // that a cancel there leaves nothing of it either.
            if (result == UNZ_OK && !progress->endEntry())
                result = UNZ_ERRNO;
            if (result != UNZ_OK) {
                lastError_ = noRoom ? detail::systemFailure(mappedError, ErrorCode::WriteFailed, outputPath)
                                    : readFailure(sink, result);
                if (progress->cancelled() || noRoom)
                    file.remove();
                else
                    file.abandon();
            } else {
                // A file without a stored mode has the mode it was made with.
                // While folders are kept, a file made at its name often has
                // its stored mode already: then only its times are set.
                const std::time_t time = state_->localTimes.of(entry.dosDateTime);
                bool modeSet = true;
                if (!modeStored || (keptFolder != nullptr && file.madeAtName() &&
                                    keptFolder->newFileHasMode(file.descriptor(), mode)))
                    file.setTimes(time);
                else
                    modeSet = file.setModeAndTimes(mode, time);
                if (!modeSet) {
                    lastError_ = detail::systemFailure(errno, ErrorCode::WriteFailed, outputPath);
                    result = UNZ_ERRNO;
                    file.abandon();
                } else if (!file.finish()) {
                    lastError_ = detail::systemFailure(errno, ErrorCode::WriteFailed, outputPath);
                    result = UNZ_ERRNO;
                } else if (keptFolder != nullptr) {
                    keptFolder->keep(file.releaseFolder());
                }
            }
        }
    }

    // Recorded whatever the result: the caller may want to clean up after a failure.
    if (recording_)
        recordedPaths_.push_back(outputPath);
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
