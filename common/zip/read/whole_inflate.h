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
// kNotDone for anything else, with the sink and *check as they were: what
// was produced in the sink's memory is undone, so that the usual reading
// that follows leaves there exactly what it would have alone. The reason is
// not told: the usual reading finds it again and reports it.
DirectOutcome inflateWhole(Decompressor* decompressor, BufferedFile* file, std::uint64_t dataStart,
                           const EntryRecord& entry, EntrySink* sink, DataCheck* check);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
