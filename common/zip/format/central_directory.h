#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zip/io/buffered_file.h>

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
    std::uint32_t nameStart = 0;  // the stored name in CentralDirectory::names
    std::uint32_t nameLength = 0;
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

enum class DirectoryState {
    kReadable,      // every record read; the entry count agrees with them
    kInconsistent,  // the records disagree with the end record's entry count, or
                    // the directory holds bytes that belong to no record
    kUnread,        // no end record, or a directory outside the file
};

// The archive's central directory, read once from the file: the list of
// entries is the records it holds, as the directory's size delimits them,
// not the end record's count. That count may have wrapped past 65,535 in
// an archive written without ZIP64 records.
// An entry's name where its text differs from its stored bytes (see
// decodeName): a name in code page 437, or one a Unicode Path field gives.
struct DecodedName {
    std::size_t index;  // the entry's, in CentralDirectory::entries
    std::string text;   // UTF-8
};

struct CentralDirectory {
    DirectoryState state = DirectoryState::kUnread;
    std::uint64_t bytesBefore = 0;     // data before the archive (self-extracting archives)
    std::uint64_t directoryStart = 0;  // as stored: the offset local data must end by
    std::uint64_t fileSize = 0;
    std::uint64_t archiveEnd = 0;  // the end of the end record: a comment follows
    bool zip64 = false;            // the directory was found through ZIP64 end records
    bool commentReachesEnd = false;
    std::vector<EntryRecord> entries;       // a damaged record, if any, is the last
    std::string names;                      // every stored name, back to back
    std::vector<DecodedName> decodedNames;  // in the order of their entries; most archives have none

    std::string name(const EntryRecord& entry) const
    {
        return names.substr(entry.nameStart, entry.nameLength);
    }
    bool nameEquals(const EntryRecord& entry, const std::string& other) const
    {
        return other.size() == entry.nameLength &&
               names.compare(entry.nameStart, entry.nameLength, other) == 0;
    }
    // The name of the entry at index as text, in UTF-8: what extraction
    // writes and what a listing shows.
    std::string text(std::size_t index) const;
    // The entry's name where its text differs from its stored bytes; null
    // where the stored bytes are the text.
    const DecodedName* decodedName(std::size_t index) const;
};

// The position of the last signature in the last 64 KiB of the file, or 0
// when there is none, as minizip looks for the end records.
std::uint64_t findLastSignature(BufferedFile* file, std::uint64_t fileSize, std::uint32_t signature);

// True when the archive in file is whole: its end record complete, with as
// many bytes after it as its comment length says; one disk; a central
// directory inside the file that reads into as many records as the end
// record counts; every record's local header inside the file; end records
// where minizip's own search finds them, with nothing before a ZIP64 archive.
bool isWholeArchive(BufferedFile* file);

// Reads the end records and the central directory of the archive in file,
// finding the end records as findArchiveEnd does. minizip is shown the
// archive from bytesBefore to archiveEnd (see ArchiveView), so that it
// settles on the same records and a record's offset is the one it
// positions itself on. Records after a damaged one are not read.
CentralDirectory readCentralDirectory(BufferedFile* file);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
