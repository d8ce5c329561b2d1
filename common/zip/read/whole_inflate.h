#pragma once

#include <cstdint>
#include <memory>

#include <zip/io/buffered_file.h>
#include <zip/format/central_directory.h>
#include <zip/read/data_check.h>
#include <zip/io/libdeflate_codec.h>
#include <zip/read/direct_read.h>
#include <zip/read/entry_sink.h>

namespace orvel {
namespace zip {
namespace detail {

// Reads, in one piece, the compressed data of an entry that choosePath sends
// to the whole inflate, and inflates it in one libdeflate call: in the
// sink's own memory when it has room for all of it, else in memory of its
// own. Only data of exactly the stored length and CRC-32 goes on to the
// sink, in one write (added to *check first).
//
// kNotDone for anything else, with nothing written and *check as it was;
// the sink's memory may hold what was produced in it, which the usual
// reading that follows overwrites or, when it fails too, nobody sees (a
// buffer reaches the caller only once all of it checked out). The reason is
// not told: the usual reading finds it again and reports it.
DirectOutcome inflateWhole(Decompressor* decompressor, BufferedFile* file, std::uint64_t dataStart,
                           const EntryRecord& entry, EntrySink* sink, DataCheck* check);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
