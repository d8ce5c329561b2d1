#pragma once

#include <cstdint>

#include <zip/format/central_directory.h>
#include <zip/format/entry_methods.h>

namespace orvel {
namespace zip {
namespace detail {

// Deflate turns one byte into at most 1032 (a 258-byte match for every two
// bits); the slack covers block headers of tiny streams.
constexpr std::uint64_t kDeflateMostExpansion = 1032;
constexpr std::uint64_t kDeflateSlack = 1024;

// True when the entry's stored uncompressed size is one its compressed data
// could produce, and its compressed size fits in the archive (archiveSize 0:
// unknown, not checked). A size that fails this is only a claim, and must
// not decide how much memory to take.
inline bool sizesArePlausible(const EntryRecord& entry, std::uint64_t archiveSize)
{
    const std::uint64_t compressed = entry.compressedSize;
    const std::uint64_t uncompressed = entry.uncompressedSize;
    if (archiveSize != 0 && compressed > archiveSize)
        return false;
    if (entry.method == kMethodStored)
        return uncompressed <= compressed;
    // Past this the bound exceeds every 64-bit size.
    if (compressed > (UINT64_MAX - kDeflateSlack) / kDeflateMostExpansion)
        return true;
    return uncompressed <= compressed * kDeflateMostExpansion + kDeflateSlack;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
