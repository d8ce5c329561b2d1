#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include <minizip/zip.h>

#include <utils/ustring.h>

namespace orvel {
namespace zip {
namespace detail {

// What an entry's headers say, besides its data and its sizes.
struct EntryHeader {
    std::string name;                  // UTF-8, as stored
    zip_fileinfo info;                 // date and external attributes
    std::uint16_t flags;               // the name's flags; minizip adds the level's
    uLong versionMadeBy;               // the host in the high byte
    std::vector<unsigned char> extra;  // in both headers; empty for none
    int level;                         // zlib's level: 0, 1, 9 or Z_DEFAULT_COMPRESSION
};

// The one place that builds an entry's header, for a file from its status,
// or for data from memory (status null), compressed at level.
//
// Dated by the file's modification time, clamped to the MS-DOS range
// (see entryDateOf); memory has no date, and gets 1980-01-01, as all zeros
// would pack to day 0, which readers refuse. Made on MS-DOS (minizip's own
// 0) with no attributes. A name that is UTF-8 beyond ASCII (see nameFlags)
// gets the UTF-8 flag and, in both headers, the Unicode Path extra field
// (the flag alone without memory for it); no other entry has an extra
// field. A name that is neither ASCII nor UTF-8 is marked as made on Unix,
// with mode 0644 (0755 for a folder), so that its bytes read back as they
// are.
EntryHeader entryHeaderOf(const utils::orvel_ustring& name, const struct stat* status, int level);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
