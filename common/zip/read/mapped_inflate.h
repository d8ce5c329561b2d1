#pragma once

#include <cstdint>

#include <zip/format/central_directory.h>
#include <zip/io/libdeflate_codec.h>
#include <zip/io/mapped_decode.h>

namespace orvel {
namespace zip {
namespace detail {

// Inflates entry (when it is deflated, not encrypted, past the whole-entry
// limit, and of sizes its data could have; kNotDone otherwise), whose
// compressed data starts at dataStart in the
// archive's file, into the new, empty file open for reading and writing at
// outputDescriptor. kWriteFailed, before any data is written, when the
// disk has no room for the entry's stored size. An archive that cannot be
// read whole (cut short since it was opened) gives kNotDone too: the usual
// path then finds out what is wrong, and says so. The data is decoded
// between a copy of it and a mapping of the output (see mapped_decode.h).
MappedOutcome inflateEntryMapped(Decompressor* decompressor, int archiveDescriptor, std::uint64_t dataStart,
                                 const EntryRecord& entry, int outputDescriptor);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
