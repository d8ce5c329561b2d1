#pragma once

// A read-only minizip file-function table over bytes held in memory.

#include <cstddef>
#include <cstdint>

#include <minizip/ioapi.h>

namespace kestova_fuzz {

struct MemoryStream {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
    bool closed = false;
};

// Functions that read, seek (past the end too, as fseek) and close stream;
// opening any name hands back stream itself, at its start. Writing aborts:
// readers never write.
zlib_filefunc_def memoryStreamFunctions(MemoryStream* stream);

}  // namespace kestova_fuzz
