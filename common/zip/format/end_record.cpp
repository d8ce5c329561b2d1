// Finding and checking an archive's end record, for every reader of one.
#include <zip/format/end_record.h>

#include <algorithm>

#include <zip/format/records.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {
constexpr std::uint64_t kSearchSpan = 0xFFFF;
constexpr std::uint64_t kStep = 1024;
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

}  // namespace detail
}  // namespace zip
}  // namespace orvel
