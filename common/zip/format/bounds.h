#pragma once

#include <cstdint>

namespace orvel {
namespace zip {
namespace detail {

// The largest entry size that fits the 32-bit size fields of an archive
// without ZIP64 records; 0xFFFFFFFF itself marks a ZIP64 size.
constexpr std::uint64_t kMaxEntrySize = 0xFFFFFFFEu;

// The most bytes that deflating size bytes can give with the writer's
// settings (raw deflate, window bits 15, memory level 8), at any level:
// zlib's deflateBound for those settings, without a stream to ask. Data
// that does not compress goes out in stored blocks, a few bytes each.
constexpr std::uint64_t deflateBound(std::uint64_t size)
{
    return size + (size >> 12) + (size >> 14) + (size >> 25) + 7;
}

// True when size bytes fit in an entry however badly they deflate: both the
// size and the most its deflated data can take fit the 32-bit fields.
constexpr bool fitsInEntry(std::uint64_t size)
{
    return size <= kMaxEntrySize && deflateBound(size) <= kMaxEntrySize;
}

// The largest size fitsInEntry accepts, about 4 GiB - 1.25 MiB: past it an
// incompressible file may deflate to 4 GiB or more and make an entry no
// reader can read.
constexpr std::uint64_t largestEntrySize()
{
    // deflateBound grows with size, so the first size it refuses is found
    // by bisection.
    std::uint64_t low = 0;                   // fits
    std::uint64_t high = kMaxEntrySize + 1;  // does not
    while (high - low > 1) {
        const std::uint64_t middle = low + (high - low) / 2;
        (fitsInEntry(middle) ? low : high) = middle;
    }
    return low;
}
constexpr std::uint64_t kMaxDeflatableSize = largestEntrySize();

// Deflate turns one byte into at most 1032 (a 258-byte match for every two
// bits), so no deflate stream inflates further than this many times over;
// the slack covers the block headers of tiny streams.
constexpr std::uint64_t kDeflateMostExpansion = 1032;
constexpr std::uint64_t kDeflateSlack = 1024;

}  // namespace detail
}  // namespace zip
}  // namespace orvel
