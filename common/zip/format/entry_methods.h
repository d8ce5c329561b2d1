#pragma once

#include <cstdint>

#include <zip/format/bounds.h>
#include <zip/format/central_directory.h>

namespace orvel {
namespace zip {
namespace detail {

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kFlagEncrypted = 0x1;

// True for data that we can turn back into the file: stored or deflated, and
// not encrypted. minizip itself hands out the raw bytes of some other methods
// (bzip2 when built without it) and, with no password, the ciphertext of an
// encrypted entry, both as if they were the file's contents.
inline bool isReadableData(const EntryRecord& entry)
{
    const bool knownMethod = entry.method == kMethodStored || entry.method == kMethodDeflated;
    return knownMethod && (entry.flags & kFlagEncrypted) == 0;
}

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
