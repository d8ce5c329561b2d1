// Buffered, seek-cheap file functions for reading archives.
#include <zip/detail/buffered_file.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace orvel {
namespace zip {
namespace detail {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// Reads this large go straight to the caller: minizip's 16 KiB data reads
// gain nothing from a copy.
constexpr std::size_t kDirectRead = 16 * 1024;

struct BufferedFile {
    int descriptor = -1;
    std::uint64_t position = 0;
    std::uint64_t bufferStart = 0;
    std::size_t bufferLength = 0;
    // Where a read last met the end of the file. Hostile archives point
    // records past the end and minizip asks for them a byte at a time;
    // those reads end here without a system call each.
    std::uint64_t endOfFile = UINT64_MAX;
    bool failed = false;
    unsigned char buffer[kBufferSize];
};

// pread until count bytes, the end of the file, or an error (-1).
long long readAt(int descriptor, unsigned char* to, std::size_t count, std::uint64_t offset)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(descriptor, to + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;  // nothing was read, so the old buffer is still good
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

voidpf openFile(voidpf /*opaque*/, const void* filename, int mode)
{
    if (filename == nullptr || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    const int descriptor = ::open(static_cast<const char*>(filename), O_RDONLY);
    if (descriptor < 0)
        return nullptr;
    BufferedFile* file = new (std::nothrow) BufferedFile;
    if (file == nullptr) {
        ::close(descriptor);
        return nullptr;
    }
    file->descriptor = descriptor;
    return file;
}

// Reads that the buffer cannot answer whole. Kept out of line so that the
// common case below needs no stack frame.
[[gnu::noinline]] uLong readThroughBuffer(BufferedFile* file, unsigned char* to, uLong size)
{
    uLong done = 0;
    while (done < size && file->position < file->endOfFile) {
        const std::size_t wanted = static_cast<std::size_t>(size - done);
        if (file->position >= file->bufferStart && file->position < file->bufferStart + file->bufferLength) {
            const std::size_t offset = static_cast<std::size_t>(file->position - file->bufferStart);
            const std::size_t piece = std::min(wanted, file->bufferLength - offset);
            std::memcpy(to + done, file->buffer + offset, piece);
            done += piece;
            file->position += piece;
            continue;
        }
        if (wanted >= kDirectRead) {
            const long long got = readAt(file->descriptor, to + done, wanted, file->position);
            if (got < 0) {
                file->failed = true;
                break;
            }
            done += static_cast<uLong>(got);
            file->position += static_cast<std::uint64_t>(got);
            if (static_cast<std::size_t>(got) < wanted)
                file->endOfFile = file->position;
            break;  // all that was asked, or the end of the file
        }
        const long long got = readAt(file->descriptor, file->buffer, kBufferSize, file->position);
        if (got < 0) {
            file->bufferLength = 0;  // part of it may have been overwritten
            file->failed = true;
            break;
        }
        if (static_cast<std::size_t>(got) < kBufferSize)
            file->endOfFile = file->position + static_cast<std::uint64_t>(got);
        if (got == 0)
            break;  // nothing was read, so the old buffer is still good
        file->bufferStart = file->position;
        file->bufferLength = static_cast<std::size_t>(got);
    }
    return done;
}

uLong readFile(voidpf /*opaque*/, voidpf stream, void* destination, uLong size)
{
    BufferedFile* file = static_cast<BufferedFile*>(stream);
    unsigned char* to = static_cast<unsigned char*>(destination);
    // minizip reads a central-directory record one to four bytes at a time:
    // answer those from the buffer without a call to memcpy.
    const std::uint64_t offset = file->position - file->bufferStart;
    if (file->position >= file->bufferStart && offset < file->bufferLength && size <= file->bufferLength - offset) {
        const unsigned char* from = file->buffer + offset;
        switch (size) {
            case 1: std::memcpy(to, from, 1); break;
            case 2: std::memcpy(to, from, 2); break;
            case 4: std::memcpy(to, from, 4); break;
            default: std::memcpy(to, from, size); break;
        }
        file->position += size;
        return size;
    }
    return readThroughBuffer(file, to, size);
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
            if (::fstat(file->descriptor, &status) != 0)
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
    const int result = ::close(file->descriptor);
    delete file;
    return result == 0 ? 0 : -1;
}

int errorFile(voidpf /*opaque*/, voidpf stream)
{
    return static_cast<BufferedFile*>(stream)->failed ? 1 : 0;
}

}  // namespace

void fillBufferedReadFunctions(zlib_filefunc64_def* table)
{
    table->zopen64_file = openFile;
    table->zread_file = readFile;
    table->zwrite_file = writeFile;
    table->ztell64_file = tellFile;
    table->zseek64_file = seekFile;
    table->zclose_file = closeFile;
    table->zerror_file = errorFile;
    table->opaque = nullptr;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
