// Archive bytes -> ExtractFileToBuffer and ExtractFileToOStream of every
// name the archive lists. A buffer must never be larger than the entry's
// compressed data could produce.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <minizip/unzip.h>
#include <zip/zip.h>

#include "fuzz_support.h"
#include "memory_stream.h"

namespace {

// Listed from memory: through stdio, minizip's byte-sized reads and seeks
// would cost more than everything the target tests.
std::vector<std::string> listedNames(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> names;
    kestova_fuzz::MemoryStream stream{data, size};
    zlib_filefunc_def table = kestova_fuzz::memoryStreamFunctions(&stream);
    unzFile handle = unzOpen2("input.zip", &table);
    if (handle == nullptr)
        return names;
    for (int status = unzGoToFirstFile(handle); status == UNZ_OK && names.size() < 16;
         status = unzGoToNextFile(handle)) {
        char name[256] = {};
        unz_file_info info;
        if (unzGetCurrentFileInfo(handle, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        names.emplace_back(name);
    }
    unzClose(handle);
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const kestova_fuzz::ExtractionLayout& layout = kestova_fuzz::extractionLayout();
    kestova_fuzz::writeInput(layout.archive, data, size);
    kestova_fuzz::resetDestination();
    const std::vector<std::string> names = listedNames(data, size);
    {
        orvel::zip::UnZipper reader(orvel::utils::orvel_ustring(layout.archive.c_str()),
                                    orvel::utils::orvel_ustring(layout.destination.c_str()));
        for (const std::string& name : names) {
            const orvel::utils::orvel_ustring entryName(name);
            std::vector<unsigned char> buffer;
            if (reader.ExtractFileToBuffer(entryName, &buffer) && buffer.size() > 1032 * size + 1024)
                std::abort();  // more than the input could ever inflate to
            std::ostringstream stream;
            reader.ExtractFileToOStream(entryName, &stream);
        }
    }
    kestova_fuzz::checkNothingEscaped();
    return 0;
}
