#pragma once

// Writes ZIP archives field by field, so that a test can make any field say
// what it likes: sizes that lie, CRCs that do not match, methods and flags we
// do not support, names that climb out of the destination. Nothing here goes
// through minizip.

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kestova_test {

// One entry, with every field that reaches its local and central headers.
// The same values are written to both headers.
struct BuiltEntry {
    std::string name;                      // stored bytes, no terminator
    Bytes data;                            // bytes stored after the local header
    std::uint16_t versionMadeBy = 0x031E;  // Unix (3), ZIP 3.0
    std::uint16_t versionNeeded = 20;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;  // 0 stored, 8 deflated
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0x0021;  // 1980-01-01
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint32_t externalAttributes = 0;  // Unix mode in the high 16 bits
};

// Entries with consistent fields for content.
BuiltEntry storedEntry(const std::string& name, const Bytes& content);
BuiltEntry deflatedEntry(const std::string& name, const Bytes& content);
// A folder entry: name should end with "/".
BuiltEntry folderEntry(const std::string& name);

// The entry with a Unix file mode (type bits included as given) in its
// external attributes.
BuiltEntry withMode(BuiltEntry entry, std::uint32_t mode);
// The entry with a local date and time in MS-DOS form (2-second steps).
BuiltEntry withDate(BuiltEntry entry, int year, int month, int day, int hour, int minute, int second);

// Local headers with their data, then the central directory and the end
// record, in the order given.
Bytes buildZip(const std::vector<BuiltEntry>& entries);

}  // namespace kestova_test
