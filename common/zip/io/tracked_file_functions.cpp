// stdio file functions that remember a failed write, seek or close, and
// try again a call that a signal interrupts.
#include <zip/io/tracked_file_functions.h>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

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

// Called right after the failed call, while errno still tells why. Only a
// write runs out of space: a seek, an open or a close that says so is
// failed as any other.
void noteFailure(voidpf opaque, bool writing = false)
{
    TrackedWrites* tracked = trackedOf(opaque);
    if (!tracked->failed) {
        tracked->error = errno;
        tracked->outOfSpace = writing && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG);
    }
    tracked->failed = true;
}

// The stream's own calls on its descriptor. stdio gives up on a call that
// a signal interrupts (EINTR): these try it again, as every read and write
// of the library does. stdio's books of such a stream go wrong when a call
// reports a failure (its position moves back, and fwrite may still answer
// in full), so each failure is kept where it happens, and a failed write
// counts its bytes as gone: the position stays the one minizip expects,
// and the tracked failure fails the archive, or takes back its entry.
struct StreamCookie {
    int descriptor = -1;
    TrackedWrites* tracked = nullptr;
};

ssize_t readDescriptor(void* cookie, char* to, std::size_t size)
{
    const StreamCookie* stream = static_cast<StreamCookie*>(cookie);
    const long long got = readUpTo(stream->descriptor, reinterpret_cast<unsigned char*>(to), size);
    if (got < 0)
        noteFailure(stream->tracked);
    return static_cast<ssize_t>(got);
}

ssize_t writeDescriptor(void* cookie, const char* from, std::size_t size)
{
    const StreamCookie* stream = static_cast<StreamCookie*>(cookie);
    if (!writeAll(stream->descriptor, reinterpret_cast<const unsigned char*>(from), size))
        noteFailure(stream->tracked, true);
    return static_cast<ssize_t>(size);
}

int seekDescriptor(void* cookie, off64_t* offset, int whence)
{
    const StreamCookie* stream = static_cast<StreamCookie*>(cookie);
    const off_t at = ::lseek(stream->descriptor, static_cast<off_t>(*offset), whence);
    if (at < 0) {
        noteFailure(stream->tracked);
        return -1;
    }
    *offset = at;
    return 0;
}

int closeDescriptor(void* cookie)
{
    const StreamCookie* stream = static_cast<StreamCookie*>(cookie);
    const int closed = ::close(stream->descriptor);
    delete stream;
    return closed;
}

// The open flags for an fopen mode of stdioModeOf.
int openFlagsOf(const char* how)
{
    if (how[0] == 'w')
        return O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    return (how[1] == '+' ? O_RDWR : O_RDONLY) | O_CLOEXEC;
}

voidpf openTracked(voidpf opaque, const void* filename, int mode)
{
    const char* how = stdioModeOf(mode, true);
    if (filename == nullptr || how == nullptr)
        return nullptr;
    std::unique_ptr<StreamCookie> cookie(new (std::nothrow) StreamCookie);
    if (!cookie)
        return nullptr;
    TrackedWrites* tracked = trackedOf(opaque);
    cookie->tracked = tracked;
    cookie->descriptor = ::open(static_cast<const char*>(filename), openFlagsOf(how), 0666);
    if (cookie->descriptor < 0) {
        noteFailure(opaque);
        return nullptr;
    }
    const cookie_io_functions_t calls = {readDescriptor, writeDescriptor, seekDescriptor, closeDescriptor};
    std::FILE* stream = ::fopencookie(cookie.get(), how, calls);
    if (stream == nullptr) {
        noteFailure(opaque);
        ::close(cookie->descriptor);
        return nullptr;
    }
    tracked->stream = stream;
    tracked->descriptor = cookie->descriptor;
    cookie.release();  // the stream's now, deleted as it closes
    return stream;
}

// A failed read, of the archive an append starts from, is remembered too:
// minizip takes it for records found wanting.
uLong readTracked(voidpf opaque, voidpf stream, void* buffer, uLong size)
{
    std::FILE* file = static_cast<std::FILE*>(stream);
    const std::size_t got = std::fread(buffer, 1, size, file);
    if (got != size && std::ferror(file))
        noteFailure(opaque);
    return static_cast<uLong>(got);
}

uLong writeTracked(voidpf opaque, voidpf stream, const void* buffer, uLong size)
{
    TrackedWrites* tracked = trackedOf(opaque);
    if (tracked->capture >= 0) {
        if (!writeAllAt(tracked->capture, static_cast<const unsigned char*>(buffer), size,
                        static_cast<off_t>(tracked->captureAt))) {
            noteFailure(opaque, true);
            return 0;
        }
        tracked->captureAt += size;
        return size;
    }
    if (tracked->outOfSpace)
        return size;
    const std::size_t written = std::fwrite(buffer, 1, size, static_cast<std::FILE*>(stream));
    if (written != size)
        noteFailure(opaque, true);
    return trackedOf(opaque)->outOfSpace ? size : static_cast<uLong>(written);
}

// A position that cannot be told fails the archive: minizip would record
// it as an entry's offset.
ZPOS64_T tellTracked(voidpf opaque, voidpf stream)
{
    const TrackedWrites* tracked = trackedOf(opaque);
    if (tracked->capture >= 0)
        return static_cast<ZPOS64_T>(tracked->captureAt);
    const off_t at = ::ftello(static_cast<std::FILE*>(stream));
    if (at < 0)
        noteFailure(opaque);
    return static_cast<ZPOS64_T>(at);
}

long seekTracked(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin)
{
    int whence = SEEK_SET;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        whence = SEEK_CUR;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        whence = SEEK_END;
    std::FILE* file = static_cast<std::FILE*>(stream);
    // The flush a seek makes cannot fail for space: the stream's own write
    // keeps that failure and counts the bytes as gone.
    if (::fseeko(file, static_cast<off_t>(offset), whence) == 0)
        return 0;
    noteFailure(opaque);
    return -1;
}

// Drops whatever lies past the position: the data of an entry taken back
// that the end records did not reach over.
bool cutAtPosition(std::FILE* stream, int descriptor)
{
    if (std::fflush(stream) != 0)
        return false;
    const off_t end = ::ftello(stream);
    return end >= 0 && truncateAt(descriptor, end);
}

int closeTracked(voidpf opaque, voidpf stream)
{
    TrackedWrites* tracked = trackedOf(opaque);
    std::FILE* file = static_cast<std::FILE*>(stream);
    if (tracked->stream == file) {
        tracked->stream = nullptr;
        if (tracked->cutAtClose && !cutAtPosition(file, tracked->descriptor))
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
    // minizip hands this pointer back as opaque in each call, and trackedOf casts it without a
    // check, so it must point to a TrackedWrites.
    table->opaque = tracked;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
