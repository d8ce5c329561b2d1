#pragma once

#include <cstdint>

#include <zip/format/central_directory.h>
#include <zip/io/libdeflate_codec.h>

namespace orvel {
namespace zip {
namespace detail {

enum class MappedOutcome {
    kDone,         // the output file holds all the data, checked
    kWriteFailed,  // the output cannot be written (no room for it): errno says why
    kReadFailed,   // the input could not be read whole: errno says why, 0 when it was cut short
    kNotDone,      // anything else: the output file is empty again, for the usual path
};

// Large data is inflated by libdeflate in one call, from a copy of its
// compressed bytes in memory straight into a shared, writable mapping of
// its output file: no window of history, and no system call per piece of
// output. The output's space is reserved first, so that a full disk fails
// before any data is written, and a page of the output never faults for
// want of room.
//
// The input is read with pread, never mapped: another process may cut the
// archive or the gzip source short at any time, and a mapped page that a
// truncation takes away faults (SIGBUS) on its next touch, which ends the
// process. The copy holds at most largestInputCopy() bytes (larger inputs
// are left to the usual path), and only during the call. The output is
// the new file the call has just made, its space reserved before it is
// mapped: only a process that truncates that very file while the call
// writes it could still make a page of it fault (or a copy-on-write file
// system whose snapshot shares the reserved blocks, and then has no room
// for a page written).
//
// That call reports nothing until it is done. Anything in doubt (a size
// that does not check out, a mapping, a reservation or the memory the
// system refuses, data libdeflate does not decode to exactly the expected
// length and CRC-32) gives kNotDone and leaves the decision, and the
// reason for any failure, to the usual streaming path, which runs as if
// nothing had been tried.

// The most compressed data copied into memory: a gigabyte, and no more
// than an eighth of the machine's memory.
std::uint64_t largestInputCopy();

// Inflates entry (when it is deflated, not encrypted, past the whole-entry
// limit, and of sizes its data could have; kNotDone otherwise), whose
// compressed data starts at dataStart in the
// archive's file, into the new, empty file open for reading and writing at
// outputDescriptor. kWriteFailed, before any data is written, when the
// disk has no room for the entry's stored size. An archive that cannot be
// read whole (cut short since it was opened) gives kNotDone too: the usual
// path then finds out what is wrong, and says so.
MappedOutcome inflateEntryMapped(Decompressor* decompressor, int archiveDescriptor, std::uint64_t dataStart,
                                 const EntryRecord& entry, int outputDescriptor);

// Decodes the first gzip member of the regular file at sourceDescriptor,
// size bytes long, into the new, empty file at outputDescriptor, taken
// only when the member is decoded to exactly claimedLength bytes (the
// length its trailer claims) with its own CRC-32 and length checking out.
// The claim may be wrong (another member follows, or trailing bytes): no
// room for it is only a doubt, kNotDone. kReadFailed, the output empty
// again, when the source cannot be read to size bytes (a read error, or a
// file cut short since its size was taken).
MappedOutcome inflateGzipMapped(int sourceDescriptor, std::uint64_t size, std::uint64_t claimedLength,
                                int outputDescriptor);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
