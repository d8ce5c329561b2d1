// ZIP64 end records for archives whose end record cannot count their entries.
#include <zip/write/zip64_end_records.h>

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <new>
#include <vector>

#include <zip/format/central_directory.h>
#include <zip/format/records.h>
#include <zip/io/buffered_file.h>
#include <zip/io/descriptor.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// What an end record that needs ZIP64 records says, and how many records
// its directory holds. False when the end records need nothing or cannot
// be read.
struct EndRecordRepair {
    std::uint64_t position = 0;  // of the end record
    std::uint64_t bytesBefore = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t directoryOffset = 0;
    std::uint64_t records = 0;
    std::vector<unsigned char> endRecord;  // with its comment
};

bool readEndRecordToRepair(BufferedFile* file, EndRecordRepair* repair, bool* needed)
{
    *needed = false;
    const std::uint64_t size = bufferedFileSize(file);
    const std::uint64_t position = findLastSignature(file, size, kEndRecordSignature);
    if (position == 0)
        return size >= kEndRecordSize;  // an archive of no entries, its end record at the start
    if (size - position < kEndRecordSize)
        return false;
    repair->endRecord.resize(static_cast<std::size_t>(size - position));
    if (readBufferedFile(file, repair->endRecord.data(), repair->endRecord.size(), position) !=
        repair->endRecord.size())
        return false;
    const unsigned char* end = repair->endRecord.data();
    if (read16(end + 10) != 0xFFFF || read32(end + 12) == kZip64Marker32 ||
        read32(end + 16) == kZip64Marker32)
        return true;  // minizip wrote ZIP64 records itself where offsets needed them
    unsigned char locator[kZip64LocatorSize];
    if (position >= kZip64LocatorSize &&
        readBufferedFile(file, locator, kZip64LocatorSize, position - kZip64LocatorSize) ==
            kZip64LocatorSize &&
        read32(locator) == kZip64LocatorSignature)
        return true;
    repair->position = position;
    repair->directorySize = read32(end + 12);
    repair->directoryOffset = read32(end + 16);
    if (repair->directoryOffset + repair->directorySize > position)
        return false;
    repair->bytesBefore = position - (repair->directoryOffset + repair->directorySize);
    // Count the records the directory holds.
    const std::uint64_t start = repair->directoryOffset + repair->bytesBefore;
    for (std::uint64_t at = 0; at < repair->directorySize; ++repair->records) {
        unsigned char record[kCentralRecordSize];
        if (repair->directorySize - at < kCentralRecordSize ||
            readBufferedFile(file, record, kCentralRecordSize, start + at) != kCentralRecordSize ||
            read32(record) != kCentralRecordSignature)
            return false;
        at += centralRecordSize(record);
    }
    *needed = true;
    return true;
}

bool addRecordsWhereMissing(const std::string& path)
{
    EndRecordRepair repair;
    bool needed = false;
    {
        const OpenedBufferedFile archive(path.c_str());
        if (archive.file() == nullptr)
            return false;
        const bool read = readEndRecordToRepair(archive.file(), &repair, &needed);
        if (!read || !needed)
            return read;
    }

    // The ZIP64 end record, its locator, then the end record as it was.
    std::vector<unsigned char> tail;
    appendZip64EndRecords(&tail, repair.records, repair.directorySize, repair.directoryOffset,
                          repair.position - repair.bytesBefore);
    tail.insert(tail.end(), repair.endRecord.begin(), repair.endRecord.end());

    Descriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!file)
        return false;
    const bool written =
        writeAllAt(file.get(), tail.data(), tail.size(), static_cast<off_t>(repair.position));
    return file.close() && written;
}

}  // namespace

void appendZip64EndRecords(std::vector<unsigned char>* tail, std::uint64_t records,
                           std::uint64_t directorySize, std::uint64_t directoryOffset,
                           std::uint64_t recordOffset)
{
    append32(tail, kZip64EndRecordSignature);
    append64(tail, kZip64EndRecordSize - 12);  // the size of the rest of the record
    append16(tail, 45);                        // version made by: 4.5, ZIP64
    append16(tail, 45);                        // version needed to extract
    append32(tail, 0);                         // this disk
    append32(tail, 0);                         // the disk where the directory starts
    append64(tail, records);                   // entries on this disk
    append64(tail, records);                   // entries in all
    append64(tail, directorySize);
    append64(tail, directoryOffset);
    append32(tail, kZip64LocatorSignature);
    append32(tail, 0);             // the disk of the ZIP64 end record
    append64(tail, recordOffset);  // where it starts, as offsets are stored
    append32(tail, 1);             // one disk in all
}

bool addMissingZip64EndRecords(const std::string& path)
{
    // Out of memory ends in a failed close rather than an exception: this
    // runs in CloseZip, which the Zipper's destructor calls.
    try {
        return addRecordsWhereMissing(path);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
