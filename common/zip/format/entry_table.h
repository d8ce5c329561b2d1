#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zip/format/entry_record.h>

namespace orvel {
namespace zip {
namespace detail {

// A hash of a stored name, so that a lookup reads back from the archive
// only the names that may be the one it wants.
std::uint32_t nameHash(const char* name, std::size_t length);

// The records of a central directory in 40 bytes each, so that a reader of
// a million entries holds 40 MB of them, not their names: a name is read
// back from the directory when it is needed (see StoredNames). Offsets and
// sizes take 32 bits; the rare record that needs more keeps its wide values
// apart. Copies of the records are handed out whole, with their data limits.
class EntryTable {
public:
    void reserve(std::size_t count) { records_.reserve(count); }
    // Appends record, whose nextHeader is ignored (see the limits below).
    void push_back(const EntryRecord& record, std::uint32_t hash);

    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    EntryRecord operator[](std::size_t index) const;
    EntryRecord back() const { return (*this)[records_.size() - 1]; }
    std::uint32_t nameHashAt(std::size_t index) const { return records_[index].nameHash; }
    bool damagedAt(std::size_t index) const { return (records_[index].bits & kDamaged) != 0; }
    std::uint64_t localHeaderOffsetAt(std::size_t index) const;
    void markInconsistent(std::size_t index) { records_[index].bits |= kInconsistent; }

    // Data limits. Where the first limited records follow one another in
    // the file, each one's limit is the next one's local header and the
    // last one's is lastLimit; otherwise each is given its own. Records
    // past the first limited ones (a damaged last record) have none (0).
    void limitByFollowingHeaders(std::size_t limited, std::uint64_t lastLimit);
    void setDataLimit(std::size_t index, std::uint64_t limit);

private:
    static constexpr std::uint8_t kZip64 = 1;
    static constexpr std::uint8_t kInconsistent = 2;
    static constexpr std::uint8_t kDamaged = 4;
    static constexpr std::uint8_t kWide = 8;  // localHeaderOffset is an index into wide_

    struct Record {
        std::uint32_t localHeaderOffset;
        std::uint32_t compressedSize;
        std::uint32_t uncompressedSize;
        std::uint32_t recordOffset;
        std::uint32_t crc;
        std::uint32_t externalAttributes;
        std::uint32_t dosDateTime;
        std::uint32_t nameHash;
        std::uint16_t method;
        std::uint16_t flags;
        std::uint16_t nameLength;
        std::uint8_t bits;
    };
    static_assert(sizeof(Record) == 40, "a record stays 40 bytes");

    struct WideFields {
        std::uint64_t localHeaderOffset;
        std::uint64_t compressedSize;
        std::uint64_t uncompressedSize;
        std::uint64_t recordOffset;
    };

    std::vector<Record> records_;
    std::vector<WideFields> wide_;
    std::vector<std::uint64_t> dataLimits_;  // empty where records follow one another
    std::size_t limited_ = 0;
    std::uint64_t lastLimit_ = 0;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
