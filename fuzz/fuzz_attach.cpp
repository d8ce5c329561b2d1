// Bytes -> unzAttach on an in-memory stream: list and read every entry,
// then unzDetach, which must hand back the same stream, never closed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <zip/unzattach.h>

namespace {

struct MemoryStream {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
    bool closed;
};

MemoryStream* asStream(voidpf stream)
{
    return static_cast<MemoryStream*>(stream);
}

uLong readStream(voidpf, voidpf stream, void* buffer, uLong size)
{
    MemoryStream* s = asStream(stream);
    const std::size_t available = s->position < s->size ? s->size - s->position : 0;
    const std::size_t count = size < available ? size : available;
    if (count > 0)
        std::memcpy(buffer, s->data + s->position, count);
    s->position += count;
    return count;
}

uLong writeStream(voidpf, voidpf, const void*, uLong)
{
    std::abort();  // an attached handle never writes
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
    if (offset > s->size || base + offset > s->size)
        return -1;
    s->position = base + offset;
    return 0;
}

int closeStream(voidpf, voidpf stream)
{
    asStream(stream)->closed = true;
    return 0;
}

int errorStream(voidpf, voidpf)
{
    return 0;
}

voidpf openStream(voidpf, const char*, int)
{
    std::abort();  // attaching opens nothing
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemoryStream stream{data, size, 0, false};
    zlib_filefunc_def table;
    table.zopen_file = openStream;
    table.zread_file = readStream;
    table.zwrite_file = writeStream;
    table.ztell_file = tellStream;
    table.zseek_file = seekStream;
    table.zclose_file = closeStream;
    table.zerror_file = errorStream;
    table.opaque = nullptr;

    unzFile handle = unzAttach(&stream, &table);
    if (handle == nullptr) {
        if (stream.closed)
            std::abort();
        return 0;
    }
    unz_global_info global;
    unzGetGlobalInfo(handle, &global);
    unsigned char chunk[4096];
    int entries = 0;
    for (int status = unzGoToFirstFile(handle); status == UNZ_OK && entries < 256;
         status = unzGoToNextFile(handle), ++entries) {
        char name[256];
        unz_file_info info;
        if (unzGetCurrentFileInfo(handle, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        if (unzOpenCurrentFile(handle) != UNZ_OK)
            continue;
        // Bounded: a lying size may promise far more than the input holds.
        for (int reads = 0; reads < 4096 && unzReadCurrentFile(handle, chunk, sizeof chunk) > 0; ++reads) {
        }
        if (entries % 2 == 0)
            unzCloseCurrentFile(handle);  // the others are left open for unzDetach
    }
    if (unzDetach(&handle) != &stream || handle != nullptr || stream.closed)
        std::abort();
    return 0;
}
