// stdio file functions that remember a failed write, seek or close.
#include <zip/io/tracked_file_functions.h>

#include <stdio_ext.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <zip/io/descriptor.h>
#include <zip/io/stdio_mode.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

TrackedWrites* trackedOf(voidpf opaque)
{
    return static_cast<TrackedWrites*>(opaque);
}

// Called right after the failed call, while errno still tells why.
void noteFailure(voidpf opaque)
{
    TrackedWrites* tracked = trackedOf(opaque);
    if (!tracked->failed) {
        tracked->error = errno;
        tracked->outOfSpace = errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
    }
    tracked->failed = true;
}

voidpf openTracked(voidpf opaque, const void* filename, int mode)
{
    const char* how = stdioModeOf(mode, true);
    if (filename == nullptr || how == nullptr)
        return nullptr;
    std::FILE* stream = std::fopen(static_cast<const char*>(filename), how);
    if (stream != nullptr)
        trackedOf(opaque)->stream = stream;
    else
        noteFailure(opaque);
    return stream;
}

uLong readTracked(voidpf /*opaque*/, voidpf stream, void* buffer, uLong size)
{
    return static_cast<uLong>(std::fread(buffer, 1, size, static_cast<std::FILE*>(stream)));
}

uLong writeTracked(voidpf opaque, voidpf stream, const void* buffer, uLong size)
{
    TrackedWrites* tracked = trackedOf(opaque);
    if (tracked->capture >= 0) {
        if (!writeAllAt(tracked->capture, static_cast<const unsigned char*>(buffer), size,
                        static_cast<off_t>(tracked->captureAt))) {
            noteFailure(opaque);
            return 0;
        }
        tracked->captureAt += size;
        return size;
    }
    if (tracked->outOfSpace)
        return size;
    const std::size_t written = std::fwrite(buffer, 1, size, static_cast<std::FILE*>(stream));
    if (written != size)
        noteFailure(opaque);
    return trackedOf(opaque)->outOfSpace ? size : static_cast<uLong>(written);
}

ZPOS64_T tellTracked(voidpf opaque, voidpf stream)
{
    const TrackedWrites* tracked = trackedOf(opaque);
    if (tracked->capture >= 0)
        return static_cast<ZPOS64_T>(tracked->captureAt);
    return static_cast<ZPOS64_T>(::ftello(static_cast<std::FILE*>(stream)));
}

long seekTracked(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin)
{
    int whence = SEEK_SET;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        whence = SEEK_CUR;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        whence = SEEK_END;
    std::FILE* file = static_cast<std::FILE*>(stream);
    if (::fseeko(file, static_cast<off_t>(offset), whence) == 0)
        return 0;
    noteFailure(opaque);
    // The bytes stdio held, which did not fit, are dropped as the writes
    // after them are: the seek goes on without them.
    if (trackedOf(opaque)->outOfSpace) {
        ::__fpurge(file);
        if (::fseeko(file, static_cast<off_t>(offset), whence) == 0)
            return 0;
    }
    return -1;
}

// Drops whatever lies past the position: the data of an entry taken back
// that the end records did not reach over.
bool cutAtPosition(std::FILE* stream)
{
    if (std::fflush(stream) != 0)
        return false;
    const off_t end = ::ftello(stream);
    return end >= 0 && ::ftruncate(::fileno(stream), end) == 0;
}

int closeTracked(voidpf opaque, voidpf stream)
{
    TrackedWrites* tracked = trackedOf(opaque);
    std::FILE* file = static_cast<std::FILE*>(stream);
    if (tracked->stream == file) {
        tracked->stream = nullptr;
        if (tracked->cutAtClose && !cutAtPosition(file))
            noteFailure(opaque);
    }
    if (std::fclose(file) == 0)
        return 0;
    noteFailure(opaque);
    return -1;
}

int errorTracked(voidpf /*opaque*/, voidpf stream)
{
    return std::ferror(static_cast<std::FILE*>(stream));
}

}  // namespace

void fillTrackedFileFunctions(zlib_filefunc64_def* table, TrackedWrites* tracked)
{
    table->zopen64_file = openTracked;
    table->zread_file = readTracked;
    table->zwrite_file = writeTracked;
    table->ztell64_file = tellTracked;
    table->zseek64_file = seekTracked;
    table->zclose_file = closeTracked;
    table->zerror_file = errorTracked;
    table->opaque = tracked;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
