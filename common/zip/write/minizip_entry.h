#pragma once

#include <minizip/zip.h>

namespace orvel {
namespace zip {
namespace detail {

// Opens a new entry with the writer's fixed settings: deflated (method 8),
// no comment, raw deflate (window bits -15, memory level 8,
// default strategy), no password. A name that is UTF-8 beyond ASCII (see
// nameFlags) gets the UTF-8 flag and, in both headers, the Unicode Path
// extra field; no other entry has an extra field. A name that is neither
// ASCII nor UTF-8 is marked as made on Unix, with a Unix mode, so that its
// bytes read back as they are. Returns minizip's result
// (0 when the entry is open).

// minizip deflates what is written to the entry.
int openDeflatedEntry(zipFile archive, const char* entryName, const zip_fileinfo& info, int level);

// The data written is deflated already (raw mode); close the entry with
// zipCloseFileInZipRaw and the data's own size and CRC-32. level only sets
// the header's flags, as minizip sets them for that level.
int openRawEntry(zipFile archive, const char* entryName, const zip_fileinfo& info, int level);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
