// Bytes -> unzAttach on an in-memory stream: list and read every entry,
// then unzDetach, which must hand back the same stream, never closed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <zip/unzattach.h>

#include "memory_stream.h"

namespace {

voidpf refuseOpen(voidpf, const char*, int)
{
    std::abort();  // attaching opens nothing
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kestova_fuzz::MemoryStream stream{data, size};
    zlib_filefunc_def table = kestova_fuzz::memoryStreamFunctions(&stream);
    table.zopen_file = refuseOpen;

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
