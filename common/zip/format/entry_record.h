#pragma once

#include <cstdint>

namespace orvel {
namespace zip {
namespace detail {

// One central-directory record, with its ZIP64 fields applied. Offsets are
// as the archive stores them: the position in the file adds the bytes that
// come before the archive (CentralDirectory::bytesBefore).
struct EntryRecord {
    std::uint64_t recordOffset = 0;       // where the central record starts
    std::uint64_t localHeaderOffset = 0;  // where the local header starts
    std::uint64_t nextHeader = 0;         // the next local header or the directory: the data must end by here
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t crc = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t dosDateTime = 0;  // date in the high half, time in the low half
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t nameLength = 0;  // the stored name follows the record's fixed part
    // Some 32-bit field held 0xFFFFFFFF and was read from the ZIP64 extra:
    // minizip 1.1 reads such a record's raw fields, so only we can read it.
    bool zip64 = false;
    // The record contradicts itself (an extra field that runs past its end,
    // a ZIP64 marker without its value) or shares its local header with
    // another record: its data is never read.
    bool inconsistent = false;
    // Not a record: the directory could not be read past this point.
    bool damaged = false;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
