// Archive bytes -> ExtractFileToBuffer and ExtractFileToOStream of every
// name the archive lists. A buffer must never be larger than the entry's
// compressed data could produce. Whether a call succeeds, and the bytes of
// one that does, must be what minizip itself gives when the entry is read
// in 8 KiB pieces from the start: entries are inflated without minizip
// (whole by libdeflate, or straight from the file), and must fall back to
// it for anything amiss. A failed ExtractFileToBuffer leaves the buffer
// (which holds other bytes before the call) as it was; a failed
// ExtractFileToOStream leaves in the stream a prefix of what minizip
// decodes before it fails too.
// minizip 1.1 cannot read ZIP64 entries: those we read must only match
// their stored CRC-32. Entries refused as inconsistent deliver nothing.
//
// One difference is allowed: libdeflate decodes a few blocks zlib refuses.
// A deflated entry within kWholeEntryLimit that minizip fails on may be
// extracted when what we deliver has its stored CRC-32 and length.
//
// A name stored more than once reads as its last entry. minizip walks the
// records by the end record's count, and the library by the directory's
// stated size, so when that size cuts the list short an earlier entry of the
// name is the library's last: what we deliver must be what minizip gives
// for one of the entries of that name, the last one tried first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <minizip/unzip.h>
#include <zlib.h>
#include <zip/format/whole_entry.h>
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

// Where minizip finds each entry stored under exactly name's bytes, in
// stored order.
std::vector<unz_file_pos> positionsNamed(const std::uint8_t* data, std::size_t size, const std::string& name)
{
    std::vector<unz_file_pos> positions;
    kestova_fuzz::MemoryStream stream{data, size};
    zlib_filefunc_def table = kestova_fuzz::memoryStreamFunctions(&stream);
    unzFile handle = unzOpen2("input.zip", &table);
    if (handle == nullptr)
        return positions;
    std::vector<char> stored(name.size() + 1);
    for (int status = unzGoToFirstFile(handle); status == UNZ_OK; status = unzGoToNextFile(handle)) {
        unz_file_info info;
        unz_file_pos position;
        if (unzGetCurrentFileInfo(handle, &info, stored.data(), static_cast<uLong>(stored.size()), nullptr, 0,
                                  nullptr, 0) != UNZ_OK)
            break;
        if (info.size_filename == name.size() &&
            name.compare(0, name.size(), stored.data(), name.size()) == 0 &&
            unzGetFilePos(handle, &position) == UNZ_OK)
            positions.push_back(position);
    }
    unzClose(handle);
    return positions;
}

// The entry at one position as minizip reads it in 8 KiB pieces from the start.
struct ControlReading {
    std::optional<unz_file_pos> position;  // none: minizip has no entry of the name
    std::string bytes;
    bool complete = false;  // ended at the stored size, with the stored CRC-32
    // minizip cannot judge the entry: its sizes are ZIP64 markers, or its
    // local header holds ZIP64 sizes that minizip finds inconsistent.
    bool zip64 = false;
    uLong crc = 0;
    unz_file_info info = {};
};

constexpr uLong kZip64Marker = 0xFFFFFFFF;

// True when bytes are what the control would have given, or, for an entry
// minizip cannot read, when they have the stored CRC-32.
bool matchesControl(const ControlReading& control, const std::string& bytes)
{
    if (control.zip64 && !control.complete)
        return crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())) ==
               control.crc;
    return control.complete && bytes == control.bytes;
}

// The one difference allowed: an entry that libdeflate inflates whole, which
// minizip fails on, whose bytes have the stored CRC-32 and length.
bool isAllowedDifference(const ControlReading& control, const std::string& bytes)
{
    const unz_file_info& info = control.info;
    const bool whole = info.compression_method == Z_DEFLATED && (info.flag & 1) == 0 &&
                       info.uncompressed_size > 0 &&
                       info.uncompressed_size <= orvel::zip::detail::kWholeEntryLimit &&
                       info.compressed_size <= orvel::zip::detail::kWholeEntryLimit;
    return whole && !control.complete && !control.zip64 && bytes.size() == info.uncompressed_size &&
           crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())) ==
               control.crc;
}

ControlReading controlReading(const std::uint8_t* data, std::size_t size, const unz_file_pos& position)
{
    ControlReading reading;
    reading.position = position;
    kestova_fuzz::MemoryStream stream{data, size};
    zlib_filefunc_def table = kestova_fuzz::memoryStreamFunctions(&stream);
    unzFile handle = unzOpen2("input.zip", &table);
    if (handle == nullptr)
        return reading;
    unz_file_info info;
    int opened = UNZ_PARAMERROR;
    unz_file_pos located = position;
    if (unzGoToFilePos(handle, &located) == UNZ_OK &&
        unzGetCurrentFileInfo(handle, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK) {
        reading.crc = info.crc;
        reading.info = info;
        reading.zip64 = info.compressed_size == kZip64Marker || info.uncompressed_size == kZip64Marker;
        opened = unzOpenCurrentFile(handle);
        reading.zip64 = reading.zip64 || opened == UNZ_BADZIPFILE;
    }
    if (opened == UNZ_OK) {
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

// minizip's readings of the entries stored under one name, each made when a
// result first needs it; with no such entry, one reading of nothing.
class ControlReadings {
public:
    ControlReadings(const std::uint8_t* data, std::size_t size, const std::string& name)
        : data_(data), size_(size), name_(name)
    {
    }

    // True when accepts holds for the reading of one of the entries, the
    // last one tried first.
    template <typename Accepts>
    bool any(Accepts accepts)
    {
        if (!positions_) {
            positions_ = positionsNamed(data_, size_, name_);
            readings_.resize(positions_->size());
        }
        if (positions_->empty())
            return accepts(ControlReading());
        for (std::size_t index = positions_->size(); index-- > 0;) {
            if (!readings_[index])
                readings_[index] = controlReading(data_, size_, (*positions_)[index]);
            if (accepts(*readings_[index]))
                return true;
        }
        return false;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::string name_;
    std::optional<std::vector<unz_file_pos>> positions_;
    std::vector<std::optional<ControlReading>> readings_;
};

// What ExtractFileToOStream gave (extracted, and the bytes streamed) agrees
// with control: the entry's bytes on success; on a failure, where minizip
// fails too, a prefix of what it decoded. An entry that minizip cannot
// read has nothing to compare a failure's bytes with.
bool streamAgrees(const ControlReading& control, bool extracted, const std::string& streamed)
{
    if (extracted)
        return matchesControl(control, streamed) || isAllowedDifference(control, streamed);
    if (control.zip64 && !control.complete)
        return true;
    return !control.complete && streamed.size() <= control.bytes.size() &&
           control.bytes.compare(0, streamed.size(), streamed) == 0;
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
            ControlReadings controls(data, size, name);
            // A buffer used before, so that what a failure leaves in it counts.
            const std::vector<unsigned char> prior(size / 2, 0xA5);
            std::vector<unsigned char> buffer = prior;
            if (reader.ExtractFileToBuffer(entryName, &buffer)) {
                if (buffer.size() > 1032 * size + 1024)
                    std::abort();  // more than the input could ever inflate to
                const std::string bytes(buffer.begin(), buffer.end());
                if (!controls.any([&](const ControlReading& control) {
                        return matchesControl(control, bytes) || isAllowedDifference(control, bytes);
                    }))
                    std::abort();
            } else if (buffer != prior) {
                std::abort();
            }
            // A folder entry's data, refused names and unreadable methods
            // deliver nothing and fail, whatever minizip could read.
            std::ostringstream stream;
            const bool extracted = reader.ExtractFileToOStream(entryName, &stream);
            const std::string streamed = stream.str();
            if (!isFolderName(name) && (extracted || !streamed.empty())) {
                if (!controls.any([&](const ControlReading& control) {
                        return streamAgrees(control, extracted, streamed);
                    }))
                    std::abort();
            }
        }
    }
    kestova_fuzz::checkNothingEscaped();
    return 0;
}
