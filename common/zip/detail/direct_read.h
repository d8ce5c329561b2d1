#pragma once

#include <cstdint>

#include <minizip/unzip.h>

#include <zip/detail/buffered_file.h>
#include <zip/detail/destination.h>

namespace orvel {
namespace zip {
namespace detail {

enum class InflateOutcome {
    kDone,         // all the data delivered, its length and CRC-32 as stored
    kWriteFailed,  // the destination refused a write
    kNotDone,      // anything else: leave the entry to minizip
};

// Inflates a deflated entry whose compressed data starts at dataStart in
// file, reading that data straight from the file in large pieces. minizip
// feeds inflate 16 KiB at a time and computes CRC-32 with zlib on top of
// the destination's own check; without both, large entries take about a
// quarter less time.
//
// Delivers whole windows of windowSize bytes (a multiple of kReadChunk) as
// they fill, and the last one only once the data has ended at exactly the
// stored size with the stored CRC-32. On kNotDone (damaged data, sizes or
// CRC-32 that do not match, a short read, no memory) *delivered says how
// many bytes went out: whole windows at the start of the entry, which
// reading it through minizip delivers too, and which a second reading must
// skip.
InflateOutcome inflateEntryData(BufferedFile* file, std::uint64_t dataStart, const unz_file_info& info,
                                unsigned char* window, unsigned windowSize, Destination* destination,
                                std::uint64_t* delivered);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
