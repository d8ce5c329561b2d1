#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace orvel {
namespace zip {
namespace detail {

// Reads up to count bytes at offset into to; returns the count read. Lets
// the archive's file, a caller's stream or a file being written be read the
// same way.
using ReadAt = std::function<std::size_t(std::uint64_t offset, unsigned char* to, std::size_t count)>;

// The position of the last signature that starts in the last 64 KiB - 1
// bytes of a stream of size bytes, searched backwards in steps of 1 KiB as
// minizip searches; 0 when there is none (a signature at the very start of
// the stream leaves no room for an archive before it, and counts as none).
std::uint64_t findLastSignature(const ReadAt& read, std::uint64_t size, std::uint32_t signature);

// The fields of the end record that ends an archive without ZIP64 records.
struct EndRecordFields {
    std::uint64_t position = 0;
    std::uint16_t disk = 0;
    std::uint16_t directoryDisk = 0;
    std::uint16_t entriesOnDisk = 0;
    std::uint16_t entries = 0;
    std::uint32_t directorySize = 0;
    std::uint32_t directoryOffset = 0;
    std::uint16_t commentLength = 0;
};

// Reads the end record at position; false when the stream ends inside its
// 22 bytes (minizip would take the missing ones for zeros).
bool readEndRecordFields(const ReadAt& read, std::uint64_t position, EndRecordFields* fields);

// True when the end record describes a single-disk archive: disk 0, as many
// entries on it as in all, and a central directory that ends at or before
// the end record. Anything before the directory's stored offset is then
// data in front of the archive.
bool describesSingleDiskArchive(const EndRecordFields& fields);

// True when the stream of size bytes is an archive of no entries with
// nothing before it: one end record at its very start (where the search
// above, like minizip's, finds none), a single disk, no directory, and
// exactly its comment after it, which goes to *comment.
bool readsAsEmptyArchive(const ReadAt& read, std::uint64_t size, std::string* comment);

// Where an archive ends and what its end records say of its directory.
struct ArchiveEnd {
    std::uint64_t endRecordPosition = 0;  // of the end record without ZIP64
    // Where the directory must end: the ZIP64 end record when there is one,
    // else the end record.
    std::uint64_t recordsPosition = 0;
    std::uint64_t entryCount = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t directoryOffset = 0;  // as stored
    std::uint64_t bytesBefore = 0;      // data before the archive (self-extracting archives)
    bool zip64 = false;
    bool commentReachesEnd = false;  // the end record's comment ends exactly at the end of the stream
};

// Finds the end records of the archive in a stream of size bytes, checking
// each end record signature in the last 64 KiB - 1 bytes from the last one
// back, so that signature bytes inside a name or the archive comment do not
// mislead the search. A candidate is taken when its comment ends exactly at
// the end of the stream and its directory starts with a central record (or
// is empty); failing that, the last signature is taken, as minizip takes it.
// The ZIP64 locator must sit right before the end record and point at a
// ZIP64 end record whose signature and size check out, found where it says
// or, in an archive with bytes before it, right before the locator; a
// locator that leads nowhere leaves the end record read on its own. False
// when no candidate describes a single-disk archive.
bool findArchiveEnd(const ReadAt& read, std::uint64_t size, ArchiveEnd* end);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
