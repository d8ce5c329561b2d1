// The end of an archive rewritten without the entries taken back.
#include <zip/write/taken_back_entries.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include <zip/format/central_directory.h>
#include <zip/format/records.h>
#include <zip/io/buffered_file.h>
#include <zip/io/descriptor.h>
#include <zip/write/zip64_end_records.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// What the rewrite needs of the archive as minizip closed it.
struct ClosedArchive {
    CentralDirectory directory;
    std::vector<unsigned char> records;  // the directory's records, back to back
    std::vector<unsigned char> comment;  // the archive comment
};

bool readClosedArchive(const std::string& path, ClosedArchive* closed)
{
    const OpenedBufferedFile archive(path.c_str());
    BufferedFile* file = archive.file();
    if (file == nullptr)
        return false;
    closed->directory = readCentralDirectory(file);
    const CentralDirectory& directory = closed->directory;
    if (directory.state != DirectoryState::kReadable || directory.archiveEnd > directory.fileSize)
        return false;
    // The records run from the directory's start to the last record's end;
    // ZIP64 end records, if any, follow them.
    const std::uint64_t start = directory.directoryStart + directory.bytesBefore;
    std::uint64_t end = start;
    if (!directory.entries.empty()) {
        unsigned char last[kCentralRecordSize];
        const std::uint64_t lastAt = directory.entries.back().recordOffset + directory.bytesBefore;
        if (readBufferedFile(file, last, kCentralRecordSize, lastAt) != kCentralRecordSize)
            return false;
        end = lastAt + centralRecordSize(last);
    }
    closed->records.resize(static_cast<std::size_t>(end - start));
    closed->comment.resize(static_cast<std::size_t>(directory.fileSize - directory.archiveEnd));
    return readBufferedFile(file, closed->records.data(), closed->records.size(), start) ==
               closed->records.size() &&
           readBufferedFile(file, closed->comment.data(), closed->comment.size(), directory.archiveEnd) ==
               closed->comment.size();
}

// The records of closed without those of the entries taken back. A record
// starting where an entry was taken back is that entry's when it comes
// first: the entry written over its data comes after it.
std::vector<unsigned char> recordsKept(const ClosedArchive& closed, std::vector<std::uint64_t> starts,
                                       std::uint64_t* kept)
{
    const CentralDirectory& directory = closed.directory;
    std::vector<unsigned char> records;
    records.reserve(closed.records.size());
    *kept = 0;
    for (std::size_t index = 0; index < directory.entries.size(); ++index) {
        const EntryRecord entry = directory.entries[index];
        const std::uint64_t at = entry.recordOffset - directory.directoryStart;
        const std::uint64_t size = centralRecordSize(&closed.records[at]);
        const auto takenBack =
            std::find(starts.begin(), starts.end(), entry.localHeaderOffset + directory.bytesBefore);
        if (takenBack != starts.end()) {
            starts.erase(takenBack);
            continue;
        }
        records.insert(records.end(), closed.records.begin() + static_cast<std::ptrdiff_t>(at),
                       closed.records.begin() + static_cast<std::ptrdiff_t>(at + size));
        ++*kept;
    }
    return records;
}

std::uint16_t clamp16(std::uint64_t value)
{
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(value, 0xFFFF));
}

std::uint32_t clamp32(std::uint64_t value)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, kZip64Marker32));
}

bool rewrite(const std::string& path, const std::vector<std::uint64_t>& starts)
{
    ClosedArchive closed;
    if (!readClosedArchive(path, &closed))
        return false;
    std::uint64_t count = 0;
    std::vector<unsigned char> tail = recordsKept(closed, starts, &count);
    const CentralDirectory& directory = closed.directory;
    const std::uint64_t directoryOffset = directory.directoryStart;
    const std::uint64_t directorySize = tail.size();
    if (count >= 0xFFFF || directoryOffset >= kZip64Marker32 || directorySize >= kZip64Marker32)
        appendZip64EndRecords(&tail, count, directorySize, directoryOffset, directoryOffset + directorySize);
    append32(&tail, kEndRecordSignature);
    append16(&tail, 0);  // this disk
    append16(&tail, 0);  // the disk where the directory starts
    append16(&tail, clamp16(count));
    append16(&tail, clamp16(count));
    append32(&tail, clamp32(directorySize));
    append32(&tail, clamp32(directoryOffset));
    append16(&tail, static_cast<std::uint16_t>(closed.comment.size()));
    tail.insert(tail.end(), closed.comment.begin(), closed.comment.end());

    const off_t at = static_cast<off_t>(directoryOffset + directory.bytesBefore);
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    const bool written = file && writeAllAt(file.get(), tail.data(), tail.size(), at) &&
                         truncateAt(file.get(), at + static_cast<off_t>(tail.size()));
    return file.close() && written;
}

}  // namespace

bool dropTakenBackEntries(const std::string& path, const std::vector<std::uint64_t>& starts)
{
    if (starts.empty())
        return true;
    // Out of memory ends in a failed close rather than an exception: this
    // runs in CloseZip, which the Zipper's destructor calls.
    try {
        return rewrite(path, starts);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
