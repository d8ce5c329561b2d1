// Reading an archive's central directory: the end records, then every
// record the directory holds.
#include <zip/format/central_directory.h>

#include <algorithm>
#include <vector>

#include <zip/format/end_record.h>
#include <zip/format/name_decoding.h>
#include <zip/format/records.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

constexpr std::uint64_t kCountMarker16 = 0xFFFF;
constexpr std::uint64_t kCountWrap = 0x10000;

ReadAt readerOf(BufferedFile* file)
{
    return [file](std::uint64_t offset, unsigned char* to, std::size_t count) {
        return readBufferedFile(file, to, count, offset);
    };
}

}  // namespace

// Read through the file's windows, where minizip's own search left these
// bytes.
std::uint64_t findLastSignature(BufferedFile* file, std::uint64_t fileSize, std::uint32_t signature)
{
    return findLastSignature(readerOf(file), fileSize, signature);
}

namespace {

// Reads the record at offset (in the file) into *entry; false when it is
// no whole record inside the directory's available bytes. *recordLength is
// its length. scratch holds its variable part.
bool readRecord(BufferedFile* file, std::uint64_t offset, std::uint64_t available,
                CentralDirectory* directory, std::vector<unsigned char>* scratch, EntryRecord* entry,
                std::uint32_t* hash, std::size_t* recordLength)
{
    unsigned char bytes[kCentralRecordSize];
    if (available < kCentralRecordSize ||
        readBufferedFile(file, bytes, kCentralRecordSize, offset) != sizeof bytes ||
        read32(bytes) != kCentralRecordSignature)
        return false;
    const std::size_t nameLength = read16(bytes + 28);
    const std::size_t extraLength = read16(bytes + 30);
    const std::size_t commentLength = read16(bytes + 32);
    *recordLength = kCentralRecordSize + nameLength + extraLength + commentLength;
    if (*recordLength > available)
        return false;
    // The comment is not needed.
    std::vector<unsigned char>& variable = *scratch;
    variable.resize(nameLength + extraLength + 1);
    if (readBufferedFile(file, variable.data(), nameLength + extraLength, offset + kCentralRecordSize) !=
        nameLength + extraLength)
        return false;
    entry->flags = read16(bytes + 8);
    entry->method = read16(bytes + 10);
    entry->dosDateTime = read32(bytes + 12);
    entry->crc = read32(bytes + 16);
    entry->externalAttributes = read32(bytes + 38);
    entry->nameLength = static_cast<std::uint32_t>(nameLength);
    const std::string_view name(reinterpret_cast<const char*>(variable.data()), nameLength);
    *hash = nameHash(name.data(), name.size());

    Zip64Fields fields{read32(bytes + 24), read32(bytes + 20), read32(bytes + 42)};
    const ExtraField extra{variable.data() + nameLength, extraLength};
    std::string text;
    const auto host = static_cast<std::uint8_t>(read16(bytes + 4) >> 8);  // of "version made by"
    if (decodeName(name, entry->flags, host, extra, &text))
        directory->decodedNames.push_back({directory->entries.size(), std::move(text)});
    const Zip64Result zip64 = extra.isWellFormed() ? applyZip64(extra, true, &fields) : Zip64Result::kMissing;
    entry->inconsistent = zip64 == Zip64Result::kMissing;
    entry->zip64 = zip64 == Zip64Result::kApplied;
    entry->uncompressedSize = fields.uncompressedSize;
    entry->compressedSize = fields.compressedSize;
    entry->localHeaderOffset = fields.localHeaderOffset;
    return true;
}

// True when the directory's bytes at offset (available of them) hold no
// record signature, though there is room for one.
bool startsWithoutSignature(BufferedFile* file, std::uint64_t offset, std::uint64_t available)
{
    unsigned char bytes[4];
    return available >= sizeof bytes && readBufferedFile(file, bytes, sizeof bytes, offset) == sizeof bytes &&
           read32(bytes) != kCentralRecordSignature;
}

// Whether the end record's count fits the records: equal, or the low 16
// bits of a count past 65,535 from a writer without ZIP64 records, or
// 0xFFFF ("see the ZIP64 record") with no such record, which leaves the
// count to the records.
bool countAgrees(const ArchiveEnd& end, std::uint64_t records)
{
    if (end.entryCount == records)
        return true;
    if (end.zip64)
        return false;
    if (end.entryCount == kCountMarker16)
        return true;
    return records >= kCountWrap && records % kCountWrap == end.entryCount;
}

// Sets each record's data limit: the next local header in the file, or
// the directory. Records that share a local header are inconsistent.
void findDataLimits(CentralDirectory* directory)
{
    EntryTable& entries = directory->entries;
    std::size_t count = entries.size();
    if (count > 0 && entries.damagedAt(count - 1))
        --count;
    // Most writers store the records in the order of their data.
    bool ascending = true;
    for (std::size_t i = 1; i < count && ascending; ++i)
        ascending = entries.localHeaderOffsetAt(i - 1) < entries.localHeaderOffsetAt(i);
    entries.limitByFollowingHeaders(count, directory->directoryStart);
    if (ascending)
        return;
    std::vector<std::size_t> byOffset(count);
    for (std::size_t i = 0; i < count; ++i)
        byOffset[i] = i;
    std::stable_sort(byOffset.begin(), byOffset.end(), [&entries](std::size_t a, std::size_t b) {
        return entries.localHeaderOffsetAt(a) < entries.localHeaderOffsetAt(b);
    });
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t index = byOffset[i];
        const std::uint64_t offset = entries.localHeaderOffsetAt(index);
        std::size_t next = i + 1;
        while (next < count && entries.localHeaderOffsetAt(byOffset[next]) == offset) {
            entries.markInconsistent(index);
            entries.markInconsistent(byOffset[next]);
            ++next;
        }
        entries.setDataLimit(
            index, next < count ? entries.localHeaderOffsetAt(byOffset[next]) : directory->directoryStart);
    }
}

}  // namespace

CentralDirectory readCentralDirectory(BufferedFile* file)
{
    CentralDirectory directory;
    directory.fileSize = bufferedFileSize(file);
    ArchiveEnd end;
    if (!findArchiveEnd(readerOf(file), directory.fileSize, &end))
        return directory;
    // The directory ends where the end records start; anything before its
    // stored offset is data in front of the archive.
    directory.bytesBefore = end.bytesBefore;
    directory.directoryStart = end.directoryOffset;
    directory.archiveEnd = end.endRecordPosition + kEndRecordSize;
    directory.zip64 = end.zip64;
    directory.commentReachesEnd = end.commentReachesEnd;

    // Room for as many records as there can be, so that the list is not
    // copied as it grows: pages never written cost nothing.
    const std::uint64_t size = end.directorySize;
    directory.entries.reserve(static_cast<std::size_t>(std::min(end.entryCount, size / kCentralRecordSize)));
    const std::uint64_t start = end.directoryOffset + directory.bytesBefore;
    std::vector<unsigned char> scratch;
    std::uint64_t at = 0;
    bool strayBytes = false;
    while (at < size) {
        EntryRecord entry;
        entry.recordOffset = end.directoryOffset + at;
        std::uint32_t hash = 0;
        std::size_t recordLength = 0;
        if (!readRecord(file, start + at, size - at, &directory, &scratch, &entry, &hash, &recordLength)) {
            // Bytes after as many records as the end record counts, or
            // bytes where a record should start, belong to no record; a
            // record cut short by the directory's size or the file's end
            // stops the list here.
            strayBytes = directory.entries.size() == end.entryCount ||
                         startsWithoutSignature(file, start + at, size - at);
            if (!strayBytes) {
                entry.damaged = true;
                directory.entries.push_back(entry, 0);
            }
            break;
        }
        directory.entries.push_back(entry, hash);
        at += recordLength;
    }
    const bool damaged = !directory.entries.empty() && directory.entries.back().damaged;
    directory.state = !strayBytes && (damaged || countAgrees(end, directory.entries.size()))
                          ? DirectoryState::kReadable
                          : DirectoryState::kInconsistent;
    findDataLimits(&directory);
    return directory;
}

const DecodedName* CentralDirectory::decodedName(std::size_t index) const
{
    const auto decoded =
        std::lower_bound(decodedNames.begin(), decodedNames.end(), index,
                         [](const DecodedName& name, std::size_t wanted) { return name.index < wanted; });
    return decoded != decodedNames.end() && decoded->index == index ? &*decoded : nullptr;
}

bool isWholeArchive(BufferedFile* file)
{
    const CentralDirectory directory = readCentralDirectory(file);
    if (directory.state != DirectoryState::kReadable)
        return false;
    for (std::size_t index = 0; index < directory.entries.size(); ++index) {
        const EntryRecord entry = directory.entries[index];
        if (entry.damaged || entry.localHeaderOffset > directory.fileSize - directory.bytesBefore ||
            directory.fileSize - directory.bytesBefore - entry.localHeaderOffset < kLocalHeaderSize)
            return false;
    }
    // minizip reads missing bytes at the end of the file as zeros: the end
    // record must be all there, its comment exactly the bytes after it.
    if (!directory.commentReachesEnd)
        return false;
    // An append goes through minizip's own search for the end records (the
    // last signatures, no bytes before a ZIP64 archive): it must find the
    // records read here.
    const std::uint64_t endRecord = directory.archiveEnd - kEndRecordSize;
    if (findLastSignature(file, directory.fileSize, kEndRecordSignature) != endRecord)
        return false;
    return !directory.zip64 ||
           (directory.bytesBefore == 0 &&
            findLastSignature(file, directory.fileSize, kZip64LocatorSignature) + kZip64LocatorSize ==
                endRecord);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
