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

namespace {

std::vector<std::string> listedNames(const std::string& archive)
{
    std::vector<std::string> names;
    unzFile handle = unzOpen(archive.c_str());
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
    const std::vector<std::string> names = listedNames(layout.archive);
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
