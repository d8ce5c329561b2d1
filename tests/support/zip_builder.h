#pragma once

// Writes ZIP archives field by field, so that a test can make any field say
// what it likes: sizes that lie, CRCs that do not match, methods and flags we
// do not support, names that climb out of the destination, local headers
// that disagree with their central records, ZIP64 records, counts that wrap.
// Nothing here goes through minizip.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kestova_test {

// Values a ZIP64 extra field (id 0x0001) can carry, as bits. A header field
// whose bit is set reads 0xFFFFFFFF and its value goes to the extra, always
// in this order.
enum Zip64Field : unsigned {
    kZip64None = 0,
    kZip64Uncompressed = 1,  // uncompressed size
    kZip64Compressed = 2,    // compressed size
    kZip64Offset = 4,        // local header offset (central record only)
    kZip64Sizes = kZip64Uncompressed | kZip64Compressed,
    kZip64All = kZip64Sizes | kZip64Offset,
};

// One entry, with every field that reaches its local and central headers.
// By default the same values are written to both headers; the fields after
// externalAttributes make them differ or add ZIP64 and extra fields.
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

    // Zero bytes stored after data. writeSparseZip leaves them as a hole in
    // the file, so a stored entry can be gigabytes long without the disk
    // space; buildZip writes them out.
    std::uint64_t zeroTail = 0;
    // Sizes past 32 bits. When set they replace compressedSize and
    // uncompressedSize wherever those are written (truncated in a 32-bit
    // field, whole in a ZIP64 extra).
    std::optional<std::uint64_t> compressedSize64;
    std::optional<std::uint64_t> uncompressedSize64;

    // Central record fields moved into a ZIP64 extra (Zip64Field bits),
    // written first in the central extra field.
    unsigned centralZip64 = kZip64None;
    // The same for the local header (kZip64Offset means nothing there).
    unsigned localZip64 = kZip64None;
    // Raw bytes of the central and local extra fields, after any ZIP64 extra.
    Bytes centralExtra;
    Bytes localExtra;

    // Local header values that differ from the central record's; unset: the
    // central value. The sizes go to the local ZIP64 extra when localZip64
    // names them.
    std::optional<std::string> localName;
    std::optional<std::uint16_t> localMethod;
    std::optional<std::uint16_t> localFlags;
    std::optional<std::uint32_t> localCrc;
    std::optional<std::uint64_t> localCompressedSize;
    std::optional<std::uint64_t> localUncompressedSize;

    // Writes a data descriptor (signature, CRC, sizes: 8-byte sizes when
    // localZip64 is set) after the data. Flag bit 3 is left to the caller.
    bool dataDescriptor = false;

    // Where the central record says the local header is; unset: where it was
    // written. Goes to the ZIP64 extra when centralZip64 has kZip64Offset.
    std::optional<std::uint64_t> localHeaderOffset;
    // False: no local header or data is written for this entry, only its
    // central record (point it somewhere with localHeaderOffset).
    bool writeLocal = true;
    // Points the central record at the local header of the entry at this
    // index, writing none of its own (two records, one local header).
    std::optional<std::size_t> sharesLocalHeaderOf;
};

// What the end of the archive says: the end record's fields and an
// optional ZIP64 end record with its locator.
struct EndRecordOptions {
    // The end record's 16-bit counts. Unset: the number of records, which
    // wraps modulo 65536 without ZIP64 and reads 0xFFFF with it when it does
    // not fit.
    std::optional<std::uint16_t> entriesOnDisk;
    std::optional<std::uint16_t> totalEntries;
    // Writes a ZIP64 end record and its locator before the end record.
    bool zip64 = false;
    // Both counts of the ZIP64 end record; unset: the number of records.
    std::optional<std::uint64_t> zip64Entries;
    // With zip64 set: true makes the end record's counts, size and offset
    // read all ones even when they fit, leaving them to the ZIP64 end
    // record; false writes all ones only for values that do not fit. No
    // effect without zip64.
    bool allOnesInEndRecord = false;
    // The central directory's size and offset as both end records state
    // them; unset: where the directory really is.
    std::optional<std::uint64_t> centralSize;
    std::optional<std::uint64_t> centralOffset;
};

// Entries with consistent fields for content.
BuiltEntry storedEntry(const std::string& name, const Bytes& content);
BuiltEntry deflatedEntry(const std::string& name, const Bytes& content);
// A folder entry: name should end with "/".
BuiltEntry folderEntry(const std::string& name);
// A stored entry of size zero bytes held as zeroTail, with its CRC. Sizes
// of 0xFFFFFFFF or more go to ZIP64 extras in both headers (version 4.5).
BuiltEntry zeroEntry(const std::string& name, std::uint64_t size);

// The entry with a Unix file mode (type bits included as given) in its
// external attributes.
BuiltEntry withMode(BuiltEntry entry, std::uint32_t mode);
// The entry with a local date and time in MS-DOS form (2-second steps).
BuiltEntry withDate(BuiltEntry entry, int year, int month, int day, int hour, int minute, int second);
// The entry with the given fields moved to ZIP64 extras (Zip64Field bits)
// in its central record and local header, needing version 4.5.
BuiltEntry withZip64(BuiltEntry entry, unsigned central, unsigned local);

// The bytes of a ZIP64 extra block (id 0x0001) holding values in order,
// for extras that are too short or otherwise hand-made.
Bytes zip64ExtraBlock(const std::vector<std::uint64_t>& values);
// One extra block: id, length, body. length is written as given, so it may
// claim more than body holds.
Bytes extraBlock(std::uint16_t id, std::uint16_t length, const Bytes& body);

// The local header, local extra, data and data descriptor of entry as the
// archive functions write them (zeroTail written out), for archives that
// nest one entry's record inside another's data.
Bytes localRecord(const BuiltEntry& entry);

// CRC-32 of count zero bytes, without making them.
std::uint32_t crcOfZeros(std::uint64_t count);

// Local headers with their data, then the central directory and the end
// record, in the order given.
Bytes buildZip(const std::vector<BuiltEntry>& entries);
Bytes buildZip(const std::vector<BuiltEntry>& entries, const EndRecordOptions& end);

// As buildZip, written to path with every zeroTail left as a hole, so that
// the file can be larger than 4 GiB while using a few blocks of disk.
// Returns the file's size; throws when the file cannot be written.
std::uint64_t writeSparseZip(const std::string& path, const std::vector<BuiltEntry>& entries,
                             const EndRecordOptions& end = EndRecordOptions());

}  // namespace kestova_test
