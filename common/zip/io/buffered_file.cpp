// Buffered, seek-cheap file functions for reading archives.
#include <zip/io/buffered_file.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include <zip/io/descriptor.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// Reads this large go straight to the caller: minizip's 16 KiB data reads
// gain nothing from a copy.
constexpr std::size_t kDirectRead = 16 * 1024;

// A stretch of the file held in memory.
struct Window {
    std::uint64_t start = 0;
    std::size_t length = 0;
    unsigned char bytes[kBufferSize];

    // True when count bytes at position lie inside.
    bool holds(std::uint64_t position, std::uint64_t count) const
    {
        const std::uint64_t offset = position - start;
        return position >= start && offset < length && count <= length - offset;
    }
};

}  // namespace

// Two windows: extraction alternates between the central directory at the
// end of the archive and the entries' data before it, and each keeps its
// own window instead of evicting the other's at every entry.
struct BufferedFile {
    Descriptor descriptor;
    std::uint64_t position = 0;
    Window windows[2];
    int recent = 0;  // the window that answered last
    // The file's size when it was opened (archives are read while nobody
    // writes them), or where a read last met the end. Reads are never asked
    // of the system past it: hostile archives point records beyond the end
    // and minizip asks for them a byte at a time.
    std::uint64_t endOfFile = UINT64_MAX;
    bool failed = false;
    int error = 0;  // the errno of the first read that failed
};

namespace {

// pread of up to count bytes at offset, stopping at the end of the file;
// the count read, or -1 on an error.
long long readAt(BufferedFile* file, unsigned char* to, std::size_t count, std::uint64_t offset)
{
    if (offset >= file->endOfFile)
        return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, file->endOfFile - offset));
    const long long got = readUpToAt(file->descriptor.get(), to, count, offset);
    if (got < 0 && file->error == 0)
        file->error = errno;
    if (got >= 0 && static_cast<std::size_t>(got) < count)
        file->endOfFile = offset + static_cast<std::uint64_t>(got);  // the file has shrunk
    return got;
}

// opaque: where to store the opened file, or null.
voidpf openFile(voidpf opaque, const void* filename, int mode)
{
    if (filename == nullptr || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    // Not blocking: opening a FIFO for reading would wait for a writer.
    Descriptor descriptor(::open(static_cast<const char*>(filename), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!descriptor)
        return nullptr;
    // Archives are regular files: a FIFO or a device has no end to seek to.
    struct stat status;
    BufferedFile* file = nullptr;
    if (::fstat(descriptor.get(), &status) != 0)
        return nullptr;
    if (!S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : 0;  // the caller tells a folder by it
        return nullptr;
    }
    if ((file = new (std::nothrow) BufferedFile) == nullptr)
        return nullptr;
    file->descriptor = std::move(descriptor);
    file->endOfFile = static_cast<std::uint64_t>(status.st_size);
    if (opaque != nullptr)
        *static_cast<BufferedFile**>(opaque) = file;
    return file;
}

// Refills the window that answered least recently for a read of wanted
// bytes at the current position, and makes it the recent one. A read that
// ends in the recent window but starts before it is a step of a backward
// scan (minizip looks for the end records in overlapping steps of 1 KiB
// from the end of the file): the new window ends where that read does, so
// that the next steps back hit. False on an error or at the end of the file.
bool refill(BufferedFile* file, std::size_t wanted)
{
    const Window& recent = file->windows[file->recent];
    std::uint64_t start = file->position;
    const std::uint64_t end = start + wanted;
    if (recent.length > 0 && start < recent.start && end >= recent.start)
        start = end > kBufferSize ? end - kBufferSize : 0;
    const int index = 1 - file->recent;
    Window& window = file->windows[index];
    const long long got = readAt(file, window.bytes, kBufferSize, start);
    if (got < 0) {
        window.length = 0;  // part of it may have been overwritten
        file->failed = true;
        return false;
    }
    if (got == 0)
        return false;  // nothing was read, so the window is still good
    window.start = start;
    window.length = static_cast<std::size_t>(got);
    file->recent = index;
    return window.holds(file->position, 1);
}

// Reads that the recent window cannot answer whole. Kept out of line so
// that the common case below needs no stack frame.
[[gnu::noinline]] uLong readThroughWindows(BufferedFile* file, unsigned char* to, uLong size)
{
    uLong done = 0;
    while (done < size && file->position < file->endOfFile) {
        const std::size_t wanted = static_cast<std::size_t>(size - done);
        if (!file->windows[file->recent].holds(file->position, 1) &&
            file->windows[1 - file->recent].holds(file->position, 1))
            file->recent = 1 - file->recent;
        const Window& window = file->windows[file->recent];
        if (window.holds(file->position, 1)) {
            const std::size_t offset = static_cast<std::size_t>(file->position - window.start);
            const std::size_t piece = std::min(wanted, window.length - offset);
            std::memcpy(to + done, window.bytes + offset, piece);
            done += piece;
            file->position += piece;
            continue;
        }
        if (wanted >= kDirectRead) {
            const long long got = readAt(file, to + done, wanted, file->position);
            if (got < 0) {
                file->failed = true;
                break;
            }
            done += static_cast<uLong>(got);
            file->position += static_cast<std::uint64_t>(got);
            break;  // all that was asked, or the end of the file
        }
        if (!refill(file, wanted))
            break;
    }
    return done;
}

uLong readFile(voidpf /*opaque*/, voidpf stream, void* destination, uLong size)
{
    BufferedFile* file = static_cast<BufferedFile*>(stream);
    unsigned char* to = static_cast<unsigned char*>(destination);
    // minizip reads a central-directory record one to four bytes at a time:
    // answer those from the recent window without a call to memcpy.
    const Window& window = file->windows[file->recent];
    if (window.holds(file->position, size)) {
        const unsigned char* from = window.bytes + (file->position - window.start);
        switch (size) {
            case 1:
                std::memcpy(to, from, 1);
                break;
            case 2:
                std::memcpy(to, from, 2);
                break;
            case 4:
                std::memcpy(to, from, 4);
                break;
            default:
                std::memcpy(to, from, size);
                break;
        }
        file->position += size;
        return size;
    }
    return readThroughWindows(file, to, size);
}

uLong writeFile(voidpf /*opaque*/, voidpf /*stream*/, const void* /*source*/, uLong /*size*/)
{
    return 0;
}

ZPOS64_T tellFile(voidpf /*opaque*/, voidpf stream)
{
    return static_cast<BufferedFile*>(stream)->position;
}

long seekFile(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin)
{
    BufferedFile* file = static_cast<BufferedFile*>(stream);
    std::int64_t base;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            base = 0;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = static_cast<std::int64_t>(file->position);
            break;
        case ZLIB_FILEFUNC_SEEK_END: {
            struct stat status;
            if (::fstat(file->descriptor.get(), &status) != 0)
                return -1;
            base = static_cast<std::int64_t>(status.st_size);
            break;
        }
        default:
            return -1;
    }
    // As with fseeko, an offset is signed and a position before the start fails.
    std::int64_t target;
    if (__builtin_add_overflow(base, static_cast<std::int64_t>(offset), &target) || target < 0)
        return -1;
    file->position = static_cast<std::uint64_t>(target);
    return 0;
}

int closeFile(voidpf /*opaque*/, voidpf stream)
{
    BufferedFile* file = static_cast<BufferedFile*>(stream);
    // Closed before the file is freed, so that minizip hears how it went.
    const bool closed = file->descriptor.close();
    delete file;
    return closed ? 0 : -1;
}

int errorFile(voidpf /*opaque*/, voidpf stream)
{
    return static_cast<BufferedFile*>(stream)->failed ? 1 : 0;
}

}  // namespace

void fillBufferedReadFunctions(zlib_filefunc64_def* table, BufferedFile** opened)
{
    table->zopen64_file = openFile;
    table->zread_file = readFile;
    table->zwrite_file = writeFile;
    table->ztell64_file = tellFile;
    table->zseek64_file = seekFile;
    table->zclose_file = closeFile;
    table->zerror_file = errorFile;
    table->opaque = opened;
}

long long readBufferedFileAt(BufferedFile* file, unsigned char* to, std::size_t count, std::uint64_t offset)
{
    // The data of a small entry mostly lies in the window its local header
    // was just read through: a copy then saves a system call per entry.
    for (const Window& window : file->windows) {
        if (count > 0 && window.holds(offset, count)) {
            std::memcpy(to, window.bytes + (offset - window.start), count);
            return static_cast<long long>(count);
        }
    }
    return readAt(file, to, count, offset);
}

std::size_t readBufferedFile(BufferedFile* file, unsigned char* to, std::size_t count, std::uint64_t offset)
{
    file->position = offset;
    return static_cast<std::size_t>(readFile(nullptr, file, to, static_cast<uLong>(count)));
}

std::uint64_t bufferedFileSize(const BufferedFile* file)
{
    return file->endOfFile;
}

int bufferedFileError(const BufferedFile* file)
{
    return file->error;
}

void clearBufferedFileError(BufferedFile* file)
{
    file->error = 0;
}

int bufferedFileDescriptor(const BufferedFile* file)
{
    return file->descriptor.get();
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
