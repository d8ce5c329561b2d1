#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zip/format/entry_table.h>
#include <zip/io/buffered_file.h>

namespace orvel {
namespace zip {
namespace detail {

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
    EntryTable entries;                     // a damaged record, if any, is the last
    std::vector<DecodedName> decodedNames;  // in the order of their entries; most archives have none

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

// The number of entries a listing shows: a damaged record marks where the
// directory could not be read further, and is no entry.
inline std::size_t listedEntryCount(const CentralDirectory& directory)
{
    const std::size_t count = directory.entries.size();
    return count > 0 && directory.entries.damagedAt(count - 1) ? count - 1 : count;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
