#pragma once

#include <cstdint>
#include <cstdio>

#include <minizip/ioapi.h>

namespace orvel {
namespace zip {
namespace detail {

// What the writer's file functions remember of the file minizip writes.
struct TrackedWrites {
    // Set when the open, a write, a seek, a position query, the cut or the
    // close fails: minizip does not always pass such a failure on. Never
    // cleared, but for an entry that did not fit when it is taken back.
    bool failed = false;
    // The errno of the first such failure, 0 when the system gave none.
    int error = 0;
    // Set with failed when that first failure was for want of space
    // (ENOSPC, EDQUOT, or EFBIG at the file-size limit). The writes from
    // then on, that one included, are dropped and reported done, so that
    // minizip keeps its books of the entry whole and the writer can take
    // the entry back, which clears both (see ArchiveTarget::takeBackEntry).
    bool outOfSpace = false;
    // While minizip writes the directory as it closes an archive some
    // entries were taken back from: the descriptor its writes go to
    // instead of the file, at captureAt on (the file's position), so that
    // the records of those entries never need room on the disk. -1
    // otherwise.
    int capture = -1;
    std::uint64_t captureAt = 0;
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
