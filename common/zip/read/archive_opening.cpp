#include <zip/read/archive_opening.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include <zip/format/central_directory.h>
#include <zip/format/end_record.h>
#include <zip/io/buffered_file.h>
#include <zip/read/archive_view.h>
#include <zip/status/failure.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// The buffered file at archivePath, with its directory read into *state:
// minizip's stream on it, or null with the reason in state->openError.
voidpf openAndReadDirectory(const orvel_ustring& archivePath, const zlib_filefunc64_def& functions,
                            ReaderState* state)
{
    errno = 0;
    const voidpf stream = functions.zopen64_file(functions.opaque, archivePath.utf8().c_str(),
                                                 ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
    if (stream == nullptr) {
        const int why = errno;
        state->openError = systemFailure(
            why, why == EISDIR ? ErrorCode::NotRegularFile : ErrorCode::ReadFailed, archivePath);
        state->file = nullptr;
        return nullptr;
    }
    // Closed again should reading the directory throw (out of memory): the
    // constructor then ends without the destructor that would close it.
    const auto closeStream = [&functions](voidpf open) { functions.zclose_file(functions.opaque, open); };
    std::unique_ptr<void, decltype(closeStream)> streamCloser(stream, closeStream);
    state->directory = readCentralDirectory(state->file);
    // An archive of no entries is its end record alone, at the file's start,
    // where neither minizip 1.1 nor its search from the end looks.
    if (state->directory.state == DirectoryState::kUnread) {
        BufferedFile* file = state->file;
        const ReadAt read = [file](std::uint64_t offset, unsigned char* to, std::size_t count) {
            return readBufferedFile(file, to, count, offset);
        };
        std::string comment;
        state->emptyArchive = readsAsEmptyArchive(read, state->directory.fileSize, &comment);
    }
    // Records found wanting after a failed read were never read: the disk
    // failed, not the archive.
    if (const int readError = bufferedFileError(state->file)) {
        state->openError = systemFailure(readError, ErrorCode::ReadFailed, archivePath);
        state->file = nullptr;
        state->emptyArchive = false;
        return nullptr;
    }
    return streamCloser.release();
}

unzFile openThroughView(const orvel_ustring& archivePath, ReaderState* state)
{
    zlib_filefunc64_def functions;
    fillBufferedReadFunctions(&functions, &state->file);
    const voidpf stream = openAndReadDirectory(archivePath, functions, state);
    if (stream == nullptr)
        return nullptr;

    ArchiveView& view = state->view;
    view.file = functions;
    view.stream = stream;
    view.end = state->directory.fileSize;
    if (state->directory.state != DirectoryState::kUnread) {
        view.start = state->directory.bytesBefore;
        view.end = state->directory.archiveEnd;
        view.hideZip64Locators = !state->directory.zip64;
    }
    zlib_filefunc64_def viewFunctions;
    fillArchiveViewFunctions(&viewFunctions, &view);
    // minizip closes the stream, also when the open fails.
    unzFile archive = unzOpen2_64("", &viewFunctions);
    view.opening = false;
    if (archive == nullptr) {
        state->file = nullptr;
        if (!state->emptyArchive)
            state->openError = failure(ErrorCode::NotAnArchive, archivePath);
    }
    return archive;
}

}  // namespace

unzFile openArchive(const orvel_ustring& archivePath, ReaderState* state, Error* reason)
{
    Error inconsistent = failure(ErrorCode::InconsistentArchive, archivePath);
    unzFile archive = openThroughView(archivePath, state);
    if (archive == nullptr)
        *reason = state->openError;
    else if (state->directory.state != DirectoryState::kReadable)
        *reason = std::move(inconsistent);
    return archive;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
