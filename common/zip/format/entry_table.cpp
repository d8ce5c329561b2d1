// The central directory's records, held compactly.
#include <zip/format/entry_table.h>

#include <cstring>
#include <limits>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// Packs directory records into fixed-size rows and unpacks them on request. push_back narrows
// offsets and sizes to 32 bits, or moves them to a side table when one doesn't fit, and operator[]
// reverses that choice by the row's kWide bit. The limit on an entry's data is not taken from the
// pushed record: it is worked out on reading from the following entry's header, or from an
// explicit list once setDataLimit has been called.
constexpr std::uint64_t kMost32 = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// Eight bytes at a time: a multiply by FNV's 64-bit prime carries each
// word's bits up, and a shift folds the high bits back down.
std::uint32_t nameHash(const char* name, std::size_t length)
{
    constexpr std::uint64_t kPrime = 0x100000001B3u;
    // Seeding with the length keeps apart names whose zero-padded tails load as the same word,
    // such as "a" and "a" followed by a zero byte.
    std::uint64_t hash = 0xCBF29CE484222325u ^ length;
    std::uint64_t word = 0;
    std::size_t at = 0;
    for (; length - at >= sizeof word; at += sizeof word) {
        std::memcpy(&word, name + at, sizeof word);
        hash = (hash ^ word) * kPrime;
        hash ^= hash >> 29;
    }
    // Clearing the word pads the 0 to 7 bytes left with zeros instead of bytes of the previous
    // word. A 19-byte name takes two full words, then a tail of 3.
    word = 0;
    std::memcpy(&word, name + at, length - at);
    hash = (hash ^ word) * kPrime;
    hash ^= hash >> 32;
    return static_cast<std::uint32_t>(hash);
}

void EntryTable::push_back(const EntryRecord& record, std::uint32_t hash)
{
    Record stored{};
    // 4,294,967,295 still fits a row; one more in any of the four fields sends all four to wide_.
    const bool wide = record.localHeaderOffset > kMost32 || record.compressedSize > kMost32 ||
                      record.uncompressedSize > kMost32 || record.recordOffset > kMost32;
    if (wide) {
        // In a wide row this field holds an index into wide_, taken before the append so that it
        // names the new element.
        stored.localHeaderOffset = static_cast<std::uint32_t>(wide_.size());
        wide_.push_back(
            {record.localHeaderOffset, record.compressedSize, record.uncompressedSize, record.recordOffset});
    } else {
        stored.localHeaderOffset = static_cast<std::uint32_t>(record.localHeaderOffset);
        stored.compressedSize = static_cast<std::uint32_t>(record.compressedSize);
        stored.uncompressedSize = static_cast<std::uint32_t>(record.uncompressedSize);
        stored.recordOffset = static_cast<std::uint32_t>(record.recordOffset);
    }
    stored.crc = record.crc;
    stored.externalAttributes = record.externalAttributes;
    stored.dosDateTime = record.dosDateTime;
    stored.nameHash = hash;
    stored.method = record.method;
    stored.flags = record.flags;
    stored.nameLength = static_cast<std::uint16_t>(record.nameLength);
    stored.bits =
        static_cast<std::uint8_t>((record.zip64 ? kZip64 : 0) | (record.inconsistent ? kInconsistent : 0) |
                                  (record.damaged ? kDamaged : 0) | (wide ? kWide : 0));
    records_.push_back(stored);
}

std::uint64_t EntryTable::localHeaderOffsetAt(std::size_t index) const
{
    const Record& stored = records_[index];
    return (stored.bits & kWide) != 0 ? wide_[stored.localHeaderOffset].localHeaderOffset
                                      : stored.localHeaderOffset;
}

EntryRecord EntryTable::operator[](std::size_t index) const
{
    const Record& stored = records_[index];
    EntryRecord record;
    if ((stored.bits & kWide) != 0) {
        const WideFields& fields = wide_[stored.localHeaderOffset];
        record.localHeaderOffset = fields.localHeaderOffset;
        record.compressedSize = fields.compressedSize;
        record.uncompressedSize = fields.uncompressedSize;
        record.recordOffset = fields.recordOffset;
    } else {
        record.localHeaderOffset = stored.localHeaderOffset;
        record.compressedSize = stored.compressedSize;
        record.uncompressedSize = stored.uncompressedSize;
        record.recordOffset = stored.recordOffset;
    }
    // Explicit limits win for the whole table. Otherwise, with 3 limited entries at headers 0, 100
    // and 250 and a last limit of 400, the limits read 100, 250 and 400, and later entries keep 0.
    if (!dataLimits_.empty())
        record.nextHeader = dataLimits_[index];
    else if (index + 1 < limited_)
        record.nextHeader = localHeaderOffsetAt(index + 1);
    else if (index < limited_)
        record.nextHeader = lastLimit_;
    record.crc = stored.crc;
    record.externalAttributes = stored.externalAttributes;
    record.dosDateTime = stored.dosDateTime;
    record.method = stored.method;
    record.flags = stored.flags;
    record.nameLength = stored.nameLength;
    record.zip64 = (stored.bits & kZip64) != 0;
    record.inconsistent = (stored.bits & kInconsistent) != 0;
    record.damaged = (stored.bits & kDamaged) != 0;
    return record;
}

// Fits only entries whose local headers lie in directory order; limited must not exceed the number
// of records.
void EntryTable::limitByFollowingHeaders(std::size_t limited, std::uint64_t lastLimit)
{
    dataLimits_.clear();
    limited_ = limited;
    lastLimit_ = lastLimit;
}

void EntryTable::setDataLimit(std::size_t index, std::uint64_t limit)
{
    // The first call sizes the list to the records present, so push_back must be finished by then,
    // and entries not set afterwards read a limit of 0.
    if (dataLimits_.empty())
        dataLimits_.assign(records_.size(), 0);
    dataLimits_[index] = limit;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
