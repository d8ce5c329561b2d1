#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel {
namespace zip {
namespace detail {

// Record signatures and fixed sizes of the ZIP format.
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralRecordSignature = 0x02014b50;
constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndRecordSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralRecordSize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndRecordSize = 56;

constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint32_t kZip64Marker32 = 0xFFFFFFFF;
constexpr std::uint16_t kFlagDataDescriptor = 0x8;

inline std::uint16_t read16(const unsigned char* at)
{
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

inline std::uint32_t read32(const unsigned char* at)
{
    return static_cast<std::uint32_t>(read16(at)) | (static_cast<std::uint32_t>(read16(at + 2)) << 16);
}

inline std::uint64_t read64(const unsigned char* at)
{
    return static_cast<std::uint64_t>(read32(at)) | (static_cast<std::uint64_t>(read32(at + 4)) << 32);
}

// The writers match the readers: little-endian, at a position or at the end
// of a record being built.
inline void store16(unsigned char* at, std::uint16_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

inline void store32(unsigned char* at, std::uint32_t value)
{
    store16(at, static_cast<std::uint16_t>(value));
    store16(at + 2, static_cast<std::uint16_t>(value >> 16));
}

inline void store64(unsigned char* at, std::uint64_t value)
{
    store32(at, static_cast<std::uint32_t>(value));
    store32(at + 4, static_cast<std::uint32_t>(value >> 32));
}

inline void append16(std::vector<unsigned char>* out, std::uint16_t value)
{
    out->resize(out->size() + 2);
    store16(out->data() + out->size() - 2, value);
}

inline void append32(std::vector<unsigned char>* out, std::uint32_t value)
{
    out->resize(out->size() + 4);
    store32(out->data() + out->size() - 4, value);
}

inline void append64(std::vector<unsigned char>* out, std::uint64_t value)
{
    out->resize(out->size() + 8);
    store64(out->data() + out->size() - 8, value);
}

// An extra field: blocks of a 16-bit id, a 16-bit length and that many bytes.
struct ExtraField {
    const unsigned char* data;
    std::size_t length;

    // False when a block's declared length runs past the field. Up to three
    // bytes after the last block are padding, as some aligning tools leave.
    bool isWellFormed() const;
    // The data of the first block with id (null when there is none).
    const unsigned char* find(std::uint16_t id, std::size_t* blockLength) const;
};

// The sizes and offset that a header stores in 32 bits, to be widened from
// the ZIP64 block wherever they hold 0xFFFFFFFF.
struct Zip64Fields {
    std::uint64_t uncompressedSize;
    std::uint64_t compressedSize;
    std::uint64_t localHeaderOffset;  // local headers have none: pass false below
};

// The whole size of the central record at record (its fixed part at least):
// the fixed part, the name, the extra field and the comment.
inline std::uint64_t centralRecordSize(const unsigned char* record)
{
    return kCentralRecordSize + read16(record + 28) + read16(record + 30) + read16(record + 32);
}

enum class Zip64Result {
    kNone,     // no field was marked
    kApplied,  // marked fields replaced by the block's values
    kMissing,  // a marked field has no value in the block
};

// Replaces each marked field with the next 64-bit value of the ZIP64 block,
// in the format's order (uncompressed size, compressed size, offset).
Zip64Result applyZip64(const ExtraField& extra, bool hasOffset, Zip64Fields* fields);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
