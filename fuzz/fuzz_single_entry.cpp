// Archive bytes -> ExtractFileToBuffer and ExtractFileToOStream of every
// name the archive lists. A buffer must never be larger than the entry's
// compressed data could produce. Whatever reaches the buffer or the stream,
// and whether it counts as complete, must be what minizip itself gives when
// the entry is read in 8 KiB pieces from the start: large entries are
// inflated without minizip, and must fall back to it for anything amiss.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <minizip/unzip.h>
#include <zlib.h>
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

// The entry named name as minizip reads it in 8 KiB pieces from the start.
struct ControlReading {
    std::string bytes;
    bool complete = false;  // ended at the stored size, with the stored CRC-32
};

ControlReading controlReading(const std::uint8_t* data, std::size_t size, const std::string& name)
{
    ControlReading reading;
    kestova_fuzz::MemoryStream stream{data, size};
    zlib_filefunc_def table = kestova_fuzz::memoryStreamFunctions(&stream);
    unzFile handle = unzOpen2("input.zip", &table);
    if (handle == nullptr)
        return reading;
    unz_file_info info;
    if (unzLocateFile(handle, name.c_str(), 1) == UNZ_OK &&
        unzGetCurrentFileInfo(handle, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        unzOpenCurrentFile(handle) == UNZ_OK) {
        char piece[8192];
        int got;
        while ((got = unzReadCurrentFile(handle, piece, sizeof piece)) > 0)
            reading.bytes.append(piece, static_cast<std::size_t>(got));
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(reading.bytes.data()),
                                static_cast<uInt>(reading.bytes.size()));
        reading.complete = got == 0 && crc == info.crc && reading.bytes.size() == info.uncompressed_size;
        unzCloseCurrentFile(handle);
    }
    unzClose(handle);
    return reading;
}

bool isFolderName(const std::string& name)
{
    return !name.empty() && name.back() == '/';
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
            // minizip's reading, made once and only when a result needs it.
            std::optional<ControlReading> control;
            auto controlFor = [&]() -> const ControlReading& {
                if (!control)
                    control = controlReading(data, size, name);
                return *control;
            };
            std::vector<unsigned char> buffer;
            if (reader.ExtractFileToBuffer(entryName, &buffer)) {
                if (buffer.size() > 1032 * size + 1024)
                    std::abort();  // more than the input could ever inflate to
                if (!controlFor().complete || std::string(buffer.begin(), buffer.end()) != controlFor().bytes)
                    std::abort();
            }
            // A folder entry's data, refused names and unreadable methods
            // deliver nothing and fail, whatever minizip could read.
            std::ostringstream stream;
            const bool extracted = reader.ExtractFileToOStream(entryName, &stream);
            const std::string streamed = stream.str();
            if (!isFolderName(name) && (extracted || !streamed.empty())) {
                if (extracted != controlFor().complete || streamed != controlFor().bytes)
                    std::abort();
            }
        }
    }
    kestova_fuzz::checkNothingEscaped();
    return 0;
}
