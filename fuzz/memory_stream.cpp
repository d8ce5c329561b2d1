/*
 * Serves minizip's file callbacks from a byte array the caller owns. The open callback returns the
 * caller's MemoryStream itself as the handle, and the read, tell, seek and close callbacks cast
 * that handle back. Position and closed flag therefore live in the caller's object, which must
 * outlive the table's use and can be inspected afterwards.
 */
#include "memory_stream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kestova_fuzz {

namespace {

MemoryStream* asStream(voidpf stream)
{
    return static_cast<MemoryStream*>(stream);
}

voidpf openStream(voidpf opaque, const char*, int)
{
    MemoryStream* stream = asStream(opaque);
    stream->position = 0;
    stream->closed = false;
    return stream;
}

uLong readStream(voidpf, voidpf stream, void* buffer, uLong size)
{
    MemoryStream* s = asStream(stream);
    // A seek may have left position beyond size, where the plain subtraction would wrap to a huge
    // count.
    const std::size_t available = s->position < s->size ? s->size - s->position : 0;
    // With size 10 and position 8, a request for 5 bytes copies 2 and returns 2.
    const std::size_t count = size < available ? size : available;
    if (count > 0)
        std::memcpy(buffer, s->data + s->position, count);
    s->position += count;
    return count;
}

uLong writeStream(voidpf, voidpf, const void*, uLong)
{
    std::abort();
}

long tellStream(voidpf, voidpf stream)
{
    return static_cast<long>(asStream(stream)->position);
}

long seekStream(voidpf, voidpf stream, uLong offset, int origin)
{
    MemoryStream* s = asStream(stream);
    std::size_t base;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            base = 0;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = s->position;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            base = s->size;
            break;
        default:
            return -1;
    }
    // As fseek, a position past the end is allowed and reads nothing there:
    // minizip skips an extra field block by its stated size, which may run
    // past the archive, and reads a file through stdio.
    if (offset > SIZE_MAX - base)
        return -1;
    s->position = base + offset;
    return 0;
}

int closeStream(voidpf, voidpf stream)
{
    // Frees nothing, so the flag stays readable after the close.
    asStream(stream)->closed = true;
    return 0;
}

int errorStream(voidpf, voidpf)
{
    return 0;
}

}  // namespace

zlib_filefunc_def memoryStreamFunctions(MemoryStream* stream)
{
    zlib_filefunc_def table;
    table.zopen_file = openStream;
    table.zread_file = readStream;
    table.zwrite_file = writeStream;
    table.ztell_file = tellStream;
    table.zseek_file = seekStream;
    table.zclose_file = closeStream;
    table.zerror_file = errorStream;
    // Only openStream uses this pointer; the other callbacks ignore their first argument.
    table.opaque = stream;
    return table;
}

}  // namespace kestova_fuzz
