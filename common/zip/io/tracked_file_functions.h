#pragma once

#include <minizip/ioapi.h>

namespace orvel {
namespace zip {
namespace detail {

// Fills table with stdio file functions for minizip's writer that set
// *failed when a write, a seek or a close fails: minizip does not always
// pass such a failure on. *failed is only ever set, never cleared, and must
// outlive every file opened through the table.
void fillTrackedFileFunctions(zlib_filefunc64_def* table, bool* failed);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
