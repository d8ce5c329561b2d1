#pragma once

#include <cstdint>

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

}  // namespace detail
}  // namespace zip
}  // namespace orvel
