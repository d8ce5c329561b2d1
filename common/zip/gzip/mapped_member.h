#pragma once

#include <cstddef>
#include <cstdint>

#include <zip/gzip/gzip_source.h>
#include <zip/io/mapped_decode.h>

namespace orvel {
namespace zip {
namespace detail {

// A large gzip file's first member is decoded between a copy of it and a
// mapping of its output (see mapped_decode.h).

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

// Decodes a regular source's first member straight into the new output at
// outputDescriptor when its trailer's claim checks out (see
// inflateGzipMapped); start holds its first count bytes. kNotDone leaves
// the output empty and the source where it was, for the zlib loop;
// kReadFailed, a source that could not be read to its length.
MappedOutcome decodeSourceMapped(const GzipSource& input, const unsigned char* start, std::size_t count,
                                 int outputDescriptor);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
