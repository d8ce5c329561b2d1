#pragma once

#include <cstddef>
#include <cstdint>

#include <libdeflate.h>

#include <zip/io/file_mapping.h>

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

// The output file, its space reserved and mapped for writing: kDone;
// kWriteFailed when the disk has no room; kNotDone with the file empty
// again when that cannot be had.
MappedOutcome mapOutput(int outputDescriptor, std::uint64_t size, FileMapping* output);

// Ends a decode that did not check out: nothing of it stays in the file.
// The pages written are dropped with the file's length, never written back.
MappedOutcome discardOutput(FileMapping* output, int outputDescriptor);

// Unmaps an output that checked out. The mapping shares the file's pages
// in the cache, so the file reads back whole once it is unmapped; an error
// in writing them back shows, as for write, at a sync or the close, which
// the file's owner makes.
MappedOutcome keepOutput(FileMapping* output);

// libdeflate's whole-buffer decoders, of deflate and gzip streams.
using WholeDecoder = libdeflate_result (*)(libdeflate_decompressor*, const void*, std::size_t, void*,
                                           std::size_t, std::size_t*, std::size_t*);

struct MappedDecode {
    MappedOutcome read;  // kDone once the input was read whole
    libdeflate_result result;
    std::size_t consumed;  // input bytes
    std::size_t produced;  // output bytes
};

// Reads count bytes of the input at offset into memory and decodes all of
// them into output in one call, a worker faulting the output's pages in
// ahead, from the start of the read on. The copy is given back before the
// result is checked.
MappedDecode decodeBetween(libdeflate_decompressor* decompressor, WholeDecoder decode, int inputDescriptor,
                           std::uint64_t offset, std::size_t count, FileMapping* output);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
