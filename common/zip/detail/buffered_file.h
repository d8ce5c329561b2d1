#pragma once

#include <minizip/ioapi.h>

namespace orvel {
namespace zip {
namespace detail {

// Fills table with file functions for reading archives through two 64 KiB
// read-ahead windows, with positions kept in memory. minizip reads each
// central-directory record a few bytes per call and seeks before each
// record; through stdio every such seek drops the buffer and re-reads it.
// Results are those of the stdio functions: the same bytes, short reads at
// the end, -1 for a seek before the start, and a sticky error after a failed
// read. Read-only: a table for writing is never asked of it. The file is
// taken to keep the size it had when opened, as an archive being read does.
void fillBufferedReadFunctions(zlib_filefunc64_def* table);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
