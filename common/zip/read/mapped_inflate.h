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
    kNotDone,      // anything else: the output file is empty again, for the usual path
};

// Large data is inflated by libdeflate in one call, from a read-only
// mapping of its compressed bytes straight into a shared, writable mapping
// of its output file: no copy through buffers, no window of history, and
// no system call per piece. The output's space is reserved first, so that
// a full disk fails before any data is written, and a page of the output
// never faults for want of room.
//
// That call reports nothing until it is done, so these paths are for calls
// without a progress callback. Anything in doubt (a size that does not
// check out, a mapping or a reservation the system refuses, data libdeflate
// does not decode to exactly the expected length and CRC-32) gives kNotDone
// and leaves the decision, and the reason for any failure, to the usual
// streaming path, which runs as if nothing had been tried.
//
// A file mapped here that another process cuts short while it is mapped
// makes the next touch of the lost pages fault (SIGBUS): both mappings are
// checked against their files' sizes right before they are made, which
// leaves only a change during the call itself.

// Inflates entry (when it is deflated, not encrypted, past the whole-entry
// limit, and of sizes its data could have; kNotDone otherwise), whose
// compressed data starts at dataStart in the
// archive's file, into the new, empty file open for reading and writing at
// outputDescriptor. kWriteFailed, before any data is written, when the
// disk has no room for the entry's stored size.
MappedOutcome inflateEntryMapped(Decompressor* decompressor, int archiveDescriptor, std::uint64_t dataStart,
                                 const EntryRecord& entry, int outputDescriptor);

// Decodes the first gzip member of the regular file at sourceDescriptor,
// size bytes long, into the new, empty file at outputDescriptor, taken
// only when the member is decoded to exactly claimedLength bytes (the
// length its trailer claims) with its own CRC-32 and length checking out.
// The claim may be wrong (another member follows, or trailing bytes): no
// room for it is only a doubt, kNotDone.
MappedOutcome inflateGzipMapped(int sourceDescriptor, std::uint64_t size, std::uint64_t claimedLength,
                                int outputDescriptor);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
