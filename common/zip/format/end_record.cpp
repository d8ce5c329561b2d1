// Finding and checking an archive's end record, for every reader of one.
#include <zip/format/end_record.h>

#include <algorithm>
#include <vector>

#include <zip/format/records.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {
constexpr std::uint64_t kSearchSpan = 0xFFFF;
constexpr std::uint64_t kStep = 1024;
// The ZIP64 end record's size field counts the bytes after itself.
constexpr std::uint64_t kZip64SizeFieldEnd = 12;
constexpr std::uint64_t kZip64RecordBodySize = kZip64EndRecordSize - kZip64SizeFieldEnd;
constexpr std::size_t kSignatureSize = 4;
}  // namespace

std::uint64_t findLastSignature(const ReadAt& read, std::uint64_t size, std::uint32_t signature)
{
    const std::uint64_t start = size - std::min(kSearchSpan, size);
    unsigned char bytes[kStep + 3];
    for (std::uint64_t end = size; end > start + 3;) {
        const std::uint64_t from = end - std::min(kStep + 3, end - start);
        const auto count = static_cast<std::size_t>(end - from);
        if (read(from, bytes, count) != count)
            return 0;
        for (std::size_t at = count - 3; at-- > 0;) {
            if (read32(bytes + at) == signature)
                return from + at;
        }
        end = from + 3;  // the next step overlaps this one by three bytes
    }
    return 0;
}

bool readEndRecordFields(const ReadAt& read, std::uint64_t position, EndRecordFields* fields)
{
    unsigned char bytes[kEndRecordSize];
    if (read(position, bytes, kEndRecordSize) != kEndRecordSize || read32(bytes) != kEndRecordSignature)
        return false;
    fields->position = position;
    fields->disk = read16(bytes + 4);
    fields->directoryDisk = read16(bytes + 6);
    fields->entriesOnDisk = read16(bytes + 8);
    fields->entries = read16(bytes + 10);
    fields->directorySize = read32(bytes + 12);
    fields->directoryOffset = read32(bytes + 16);
    fields->commentLength = read16(bytes + 20);
    return true;
}

bool describesSingleDiskArchive(const EndRecordFields& fields)
{
    return fields.disk == 0 && fields.directoryDisk == 0 && fields.entriesOnDisk == fields.entries &&
           std::uint64_t{fields.directoryOffset} + fields.directorySize <= fields.position;
}

bool readsAsEmptyArchive(const ReadAt& read, std::uint64_t size, std::string* comment)
{
    EndRecordFields fields;
    if (size < kEndRecordSize || !readEndRecordFields(read, 0, &fields))
        return false;
    if (fields.disk != 0 || fields.directoryDisk != 0 || fields.entriesOnDisk != 0 || fields.entries != 0 ||
        fields.directorySize != 0 || fields.directoryOffset != 0 ||
        size - kEndRecordSize != fields.commentLength)
        return false;
    comment->assign(fields.commentLength, '\0');
    auto* to = reinterpret_cast<unsigned char*>(&(*comment)[0]);
    return fields.commentLength == 0 ||
           read(kEndRecordSize, to, fields.commentLength) == fields.commentLength;
}

namespace {

// Reads exactly count bytes at offset; false for anything less.
bool readExactly(const ReadAt& read, std::uint64_t offset, unsigned char* to, std::size_t count)
{
    return read(offset, to, count) == count;
}

// The last 64 KiB - 1 bytes of the file, where end record signatures may
// start (never at position 0, see findLastSignature); empty when they
// cannot be read.
struct SearchedTail {
    std::uint64_t start = 0;  // in the file
    std::vector<unsigned char> bytes;

    // The position of the last signature that starts before limit (an
    // offset into bytes), or false when there is none; *limit becomes its
    // offset, for the search to go on before it.
    bool previousSignature(std::size_t* limit, std::uint64_t* position) const
    {
        for (std::size_t at = *limit; at-- > 0;) {
            if (read32(bytes.data() + at) == kEndRecordSignature && start + at != 0) {
                *limit = at;
                *position = start + at;
                return true;
            }
        }
        return false;
    }
};

SearchedTail searchedTail(const ReadAt& read, std::uint64_t size)
{
    SearchedTail tail;
    tail.start = size - std::min(kSearchSpan, size);
    tail.bytes.resize(static_cast<std::size_t>(size - tail.start));
    if (tail.bytes.size() < kSignatureSize ||
        !readExactly(read, tail.start, tail.bytes.data(), tail.bytes.size()))
        tail.bytes.clear();
    return tail;
}

// True when a ZIP64 end record at position has its signature and a size
// that ends it exactly at the locator; with noExtensibleData, only the
// fixed fields may come before the locator.
bool zip64EndRecordAt(const ReadAt& read, std::uint64_t position, std::uint64_t locator,
                      bool noExtensibleData, unsigned char* bytes)
{
    if (position > locator || locator - position < kZip64EndRecordSize ||
        !readExactly(read, position, bytes, kZip64EndRecordSize) || read32(bytes) != kZip64EndRecordSignature)
        return false;
    const std::uint64_t recordSize = read64(bytes + 4);
    if (noExtensibleData && recordSize != kZip64RecordBodySize)
        return false;
    return recordSize >= kZip64RecordBodySize && recordSize == locator - position - kZip64SizeFieldEnd;
}

// Reads the ZIP64 end records that end right before the end record at
// position, if they are there and check out.
bool readZip64End(const ReadAt& read, std::uint64_t position, ArchiveEnd* end)
{
    unsigned char bytes[kZip64EndRecordSize];
    if (position < kZip64LocatorSize)
        return false;
    const std::uint64_t locator = position - kZip64LocatorSize;
    if (!readExactly(read, locator, bytes, kZip64LocatorSize) || read32(bytes) != kZip64LocatorSignature ||
        read32(bytes + 4) != 0 || read32(bytes + 16) != 1)  // one disk only
        return false;
    // Where the locator says, or shifted by bytes before the archive: then
    // the record holds no extensible data and ends at the locator.
    const std::uint64_t stored = read64(bytes + 8);
    std::uint64_t recordPosition = stored;
    if (!zip64EndRecordAt(read, recordPosition, locator, false, bytes)) {
        recordPosition = locator - std::min<std::uint64_t>(locator, kZip64EndRecordSize);
        if (recordPosition < stored || !zip64EndRecordAt(read, recordPosition, locator, true, bytes))
            return false;
    }
    if (read32(bytes + 16) != 0 || read32(bytes + 20) != 0 || read64(bytes + 24) != read64(bytes + 32))
        return false;
    const std::uint64_t directorySize = read64(bytes + 40);
    const std::uint64_t directoryOffset = read64(bytes + 48);
    // The directory ends where the locator says the ZIP64 end record
    // starts; the bytes before the archive are how far past that it sits.
    const std::uint64_t bytesBefore = recordPosition - stored;
    if (directoryOffset > stored || directorySize != stored - directoryOffset)
        return false;
    end->recordsPosition = recordPosition;
    end->entryCount = read64(bytes + 32);
    end->directorySize = directorySize;
    end->directoryOffset = directoryOffset;
    end->bytesBefore = bytesBefore;
    end->zip64 = true;
    return true;
}

// Reads what the end record at position says, with its ZIP64 records.
bool readArchiveEnd(const ReadAt& read, std::uint64_t size, std::uint64_t position, ArchiveEnd* end)
{
    EndRecordFields fields;
    if (!readEndRecordFields(read, position, &fields))
        return false;
    *end = ArchiveEnd();
    end->endRecordPosition = position;
    end->commentReachesEnd = size - position - kEndRecordSize == fields.commentLength;
    if (readZip64End(read, position, end))
        return true;
    if (!describesSingleDiskArchive(fields))
        return false;
    end->recordsPosition = position;
    end->entryCount = fields.entries;
    end->directorySize = fields.directorySize;
    end->directoryOffset = fields.directoryOffset;
    end->bytesBefore = position - (std::uint64_t{fields.directoryOffset} + fields.directorySize);
    return true;
}

// True when the directory is empty or starts with a central record.
bool directoryStartsWithRecord(const ReadAt& read, const ArchiveEnd& end)
{
    unsigned char bytes[kSignatureSize];
    return end.directorySize == 0 ||
           (readExactly(read, end.directoryOffset + end.bytesBefore, bytes, sizeof bytes) &&
            read32(bytes) == kCentralRecordSignature);
}

}  // namespace

bool findArchiveEnd(const ReadAt& read, std::uint64_t size, ArchiveEnd* end)
{
    // Candidates from the last on: the first that checks out, else what
    // the last one says. The search stops at the first in most archives,
    // whose end record ends the file.
    const SearchedTail tail = searchedTail(read, size);
    if (tail.bytes.empty())
        return false;
    std::size_t limit = tail.bytes.size() - kSignatureSize + 1;
    std::uint64_t position = 0;
    std::uint64_t last = 0;
    bool found = false;
    while (tail.previousSignature(&limit, &position)) {
        if (!found)
            last = position;
        found = true;
        if (readArchiveEnd(read, size, position, end) && end->commentReachesEnd &&
            directoryStartsWithRecord(read, *end))
            return true;
    }
    return found && readArchiveEnd(read, size, last, end);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
