#pragma once

#include <zip/format/central_directory.h>

namespace orvel {
namespace zip {
namespace detail {

// Entry data is read in windows of up to kReadWindow: zlib copies each
// call's output into its own history as well, and small windows make that
// copy and the call overhead a large part of the work. A deflated entry
// larger than one window is read straight from the file.
constexpr unsigned kReadWindow = 256 * 1024;

// The readers an entry's data goes to, tried in this order: whole inflate,
// direct, minizip. Each one takes the entry over when the one before leaves
// it unread; none at all means the entry is refused.
struct ReadPath {
    bool wholeInflate = false;  // inflateWhole: the entry in one libdeflate call
    bool direct = false;        // readDirectly: inflated or copied straight from the file
    bool minizip = false;       // minizip's own reading, always the last one

    bool refused() const { return !wholeInflate && !direct && !minizip; }
    bool minizipOnly() const { return minizip && !wholeInflate && !direct; }
};

// The readers for entry, whose local header holds ZIP64 sizes when
// localZip64 (as EntryReader::check finds):
//
//   entry (the first row that matches)           readers, in order
//   -------------------------------------------  --------------------------------
//   encrypted, or neither stored nor deflated    none: refused
//   ZIP64 in its central record or local header  (whole inflate), direct
//   stored                                       minizip
//   deflated, at most one window (kReadWindow)   (whole inflate), minizip
//   deflated, larger than one window             (whole inflate), direct, minizip
//
// The whole inflate (in parentheses) comes first only for a deflated entry
// that is not empty, whose sizes are both at most kWholeEntryLimit, and
// whose uncompressed size its compressed data could produce: any other size
// would only cost memory before failing.
//
// minizip is the last reader of every entry it can read. For damaged data,
// a length or CRC-32 that does not match, or a failed read, its error code
// and the state it leaves for the close that reports on the entry are what
// callers and the tests rely on; the bytes a file or a stream gets before
// the error must be a prefix of what the data decodes to. So the faster
// readers before it deliver only data that checked out (the whole inflate),
// or whole windows that decoded cleanly and that it then skips (the direct
// read), and hand it everything else. minizip 1.1
// cannot read ZIP64 entries at all: those end with the direct read, which
// reports faults with minizip's and zlib's codes.
ReadPath choosePath(const EntryRecord& entry, bool localZip64);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
