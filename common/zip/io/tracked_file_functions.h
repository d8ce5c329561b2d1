#pragma once

#include <cstdio>

#include <minizip/ioapi.h>

namespace orvel {
namespace zip {
namespace detail {

// What the writer's file functions remember of the file minizip writes.
struct TrackedWrites {
    // Set when a write, a seek, a position query, the cut or the close fails: minizip does
    // not always pass such a failure on. Only ever set, never cleared.
    bool failed = false;
    // The errno of the first such failure, 0 when the system gave none.
    int error = 0;
    // The file while minizip has it open, so that the writer can move back
    // over an entry it takes back.
    std::FILE* stream = nullptr;
    int descriptor = -1;  // the stream's
    // Cut the file where minizip stopped writing when it closes it: after
    // an entry was taken back, the end records may end before its data.
    bool cutAtClose = false;
};

// Fills table with stdio file functions for minizip's writer that keep
// *tracked up to date. *tracked must outlive every file opened through the
// table; minizip's writer opens one at a time.
void fillTrackedFileFunctions(zlib_filefunc64_def* table, TrackedWrites* tracked);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
