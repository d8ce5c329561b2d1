#pragma once

#include <cstdint>

#include <minizip/ioapi.h>

namespace orvel {
namespace zip {
namespace detail {

// The part of an archive file that minizip is shown: from the archive's
// first byte to the end of the end record the library chose. Without the
// bytes before the archive, minizip finds a ZIP64 end record where its
// locator says; without the comment, no signature in it misleads minizip's
// search from the end. While the handle opens, a classic archive's ZIP64
// locator signatures (in a name, say) are hidden from that search too.
// minizip then reads the directory the library read, at the same offsets.
struct ArchiveView {
    zlib_filefunc64_def file;  // the functions the archive was opened with
    voidpf stream = nullptr;   // the archive, open already; closed by the handle
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool hideZip64Locators = false;
    bool opening = true;  // until the handle is open
};

// Fills table with functions that show minizip view. Opening through them
// gives the view's stream, whatever the name; view must outlive the handle.
void fillArchiveViewFunctions(zlib_filefunc64_def* table, ArchiveView* view);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
