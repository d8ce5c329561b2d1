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

// How a method's data turns back into the file's bytes.
enum class Coding {
    kCopy,     // the data is the file's bytes
    kDeflate,  // raw deflate, as zlib and libdeflate decode it
};
// The decoders of each coding are in read/decoders.

// One compression method we read. Every question about a method (can we
// read it, how far can it expand, which readers take it) is answered from
// its row; a method without a row is refused.
struct MethodRow {
    std::uint16_t id;
    Coding coding;
    // The most bytes compressed data can give: compressed * mostExpansion
    // + slack.
    std::uint64_t mostExpansion;
    std::uint64_t slack;
    // Data larger than one window is read straight from the file rather
    // than through minizip.
    bool readsPastOneWindowDirectly;
};

// The row of method, or null for a method we do not read.
const MethodRow* findMethod(std::uint16_t method);

// True for data that we can turn back into the file: a method with a row,
// and not encrypted. minizip itself hands out the raw bytes of some other
// methods (bzip2 when built without it) and, with no password, the
// ciphertext of an encrypted entry, both as if they were the file's
// contents.
inline bool isReadableData(const EntryRecord& entry)
{
    return findMethod(entry.method) != nullptr && (entry.flags & kFlagEncrypted) == 0;
}

// The row of an entry whose data we can read (isReadableData), else null.
inline const MethodRow* readableMethod(const EntryRecord& entry)
{
    return (entry.flags & kFlagEncrypted) == 0 ? findMethod(entry.method) : nullptr;
}

// True when the entry's stored uncompressed size is one its compressed data
// could produce, by its method's expansion bound (a method without a row
// takes deflate's), and its compressed size fits in the archive
// (archiveSize 0: unknown, not checked). A size that fails this is only a
// claim, and must not decide how much memory to take.
bool sizesArePlausible(const EntryRecord& entry, std::uint64_t archiveSize);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
