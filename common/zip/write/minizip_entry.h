#pragma once

#include <minizip/zip.h>

#include <zip/write/entry_header.h>

namespace orvel {
namespace zip {
namespace detail {

// Opens a new entry with header (see entryHeaderOf) and the writer's fixed
// settings: deflated (method 8), no comment, raw deflate (window bits -15,
// memory level 8, default strategy), no password. Returns minizip's result
// (0 when the entry is open).

// minizip deflates what is written to the entry.
int openDeflatedEntry(zipFile archive, const EntryHeader& header);

// The data written is deflated already (raw mode), and marked as text when
// isText; close the entry with zipCloseFileInZipRaw and the data's own size
// and CRC-32. The header's level only sets its flags, as minizip sets them
// for that level.
int openRawEntry(zipFile archive, const EntryHeader& header, bool isText);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
