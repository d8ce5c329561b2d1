// The file an archive is written to: in place, or a copy for an append.
#include <zip/write/archive_target.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include <zip/io/buffered_file.h>
#include <zip/format/central_directory.h>
#include <zip/io/descriptor.h>
#include <zip/io/temporary_file.h>
#include <zip/format/records.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

constexpr std::size_t kCopyPiece = 1 << 20;

// stdio file functions for minizip's writer that set the target's
// writeFailed when a write, a seek or a close fails: minizip does not
// always pass such a failure on.
voidpf openTracked(voidpf /*opaque*/, const void* filename, int mode)
{
    const char* how = nullptr;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        how = "rbe";
    else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
        how = "r+be";
    else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
        how = "wbe";
    if (filename == nullptr || how == nullptr)
        return nullptr;
    return std::fopen(static_cast<const char*>(filename), how);
}

uLong readTracked(voidpf /*opaque*/, voidpf stream, void* buffer, uLong size)
{
    return static_cast<uLong>(std::fread(buffer, 1, size, static_cast<std::FILE*>(stream)));
}

uLong writeTracked(voidpf opaque, voidpf stream, const void* buffer, uLong size)
{
    const std::size_t written = std::fwrite(buffer, 1, size, static_cast<std::FILE*>(stream));
    if (written != size)
        static_cast<ArchiveTarget*>(opaque)->writeFailed = true;
    return static_cast<uLong>(written);
}

ZPOS64_T tellTracked(voidpf /*opaque*/, voidpf stream)
{
    return static_cast<ZPOS64_T>(::ftello(static_cast<std::FILE*>(stream)));
}

long seekTracked(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin)
{
    int whence = SEEK_SET;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        whence = SEEK_CUR;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        whence = SEEK_END;
    if (::fseeko(static_cast<std::FILE*>(stream), static_cast<off_t>(offset), whence) == 0)
        return 0;
    static_cast<ArchiveTarget*>(opaque)->writeFailed = true;
    return -1;
}

int closeTracked(voidpf opaque, voidpf stream)
{
    if (std::fclose(static_cast<std::FILE*>(stream)) == 0)
        return 0;
    static_cast<ArchiveTarget*>(opaque)->writeFailed = true;
    return -1;
}

int errorTracked(voidpf /*opaque*/, voidpf stream)
{
    return std::ferror(static_cast<std::FILE*>(stream));
}

// Copies the whole of the file at from into to with copy_file_range, in
// the kernel (and sharing blocks where the file system can). Returns 1 when
// done, 0 when the kernel cannot copy between these files before anything
// was copied, -1 on an error.
int copyInKernel(int from, int to)
{
#ifdef __linux__
    loff_t inOffset = 0;
    loff_t outOffset = 0;
    for (;;) {
        const ssize_t copied = ::copy_file_range(from, &inOffset, to, &outOffset, kCopyPiece * 64, 0);
        if (copied == 0)
            return 1;
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        const bool unsupported =
            errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM;
        return unsupported && inOffset == 0 ? 0 : -1;
    }
#else
    (void)from;
    (void)to;
    return 0;
#endif
}

// Copies the whole of the file at from into to; false on any error.
bool copyFile(int from, int to)
{
    const int inKernel = copyInKernel(from, to);
    if (inKernel != 0)
        return inKernel > 0;
    std::unique_ptr<unsigned char[]> piece(new (std::nothrow) unsigned char[kCopyPiece]);
    if (!piece)
        return false;
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(from, piece.get(), kCopyPiece, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!writeAll(to, piece.get(), static_cast<std::size_t>(got)))
            return false;
        offset += got;
    }
}

// True when the file at path is a whole archive (see isWholeArchive).
bool isWholeArchiveAt(const std::string& path)
{
    zlib_filefunc64_def functions;
    fillBufferedReadFunctions(&functions);
    voidpf file = functions.zopen64_file(functions.opaque, path.c_str(), ZLIB_FILEFUNC_MODE_READ);
    if (file == nullptr)
        return false;
    const bool whole = isWholeArchive(static_cast<BufferedFile*>(file));
    functions.zclose_file(functions.opaque, file);
    return whole;
}

void put16(std::vector<unsigned char>* out, std::uint64_t value)
{
    out->push_back(static_cast<unsigned char>(value));
    out->push_back(static_cast<unsigned char>(value >> 8));
}

void put32(std::vector<unsigned char>* out, std::uint64_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, (value >> 16) & 0xFFFF);
}

void put64(std::vector<unsigned char>* out, std::uint64_t value)
{
    put32(out, value & 0xFFFFFFFF);
    put32(out, value >> 32);
}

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
        at += kCentralRecordSize + read16(record + 28) + read16(record + 30) + read16(record + 32);
    }
    *needed = true;
    return true;
}

// The archive opened through the buffered file functions, closed on every
// path out.
class OpenedArchive {
public:
    explicit OpenedArchive(const std::string& path)
    {
        fillBufferedReadFunctions(&functions_);
        file_ = functions_.zopen64_file(functions_.opaque, path.c_str(), ZLIB_FILEFUNC_MODE_READ);
    }
    ~OpenedArchive()
    {
        if (file_ != nullptr)
            functions_.zclose_file(functions_.opaque, file_);
    }
    OpenedArchive(const OpenedArchive&) = delete;
    OpenedArchive& operator=(const OpenedArchive&) = delete;

    BufferedFile* file() const { return static_cast<BufferedFile*>(file_); }

private:
    zlib_filefunc64_def functions_;
    voidpf file_ = nullptr;
};

bool addRecordsWhereMissing(const std::string& path)
{
    EndRecordRepair repair;
    bool needed = false;
    {
        const OpenedArchive archive(path);
        if (archive.file() == nullptr)
            return false;
        const bool read = readEndRecordToRepair(archive.file(), &repair, &needed);
        if (!read || !needed)
            return read;
    }

    // The ZIP64 end record, its locator, then the end record as it was.
    std::vector<unsigned char> tail;
    put32(&tail, kZip64EndRecordSignature);
    put64(&tail, kZip64EndRecordSize - 12);  // the size of the rest of the record
    put16(&tail, 45);                        // version made by: 4.5, ZIP64
    put16(&tail, 45);                        // version needed to extract
    put32(&tail, 0);                         // this disk
    put32(&tail, 0);                         // the disk where the directory starts
    put64(&tail, repair.records);            // entries on this disk
    put64(&tail, repair.records);            // entries in all
    put64(&tail, repair.directorySize);
    put64(&tail, repair.directoryOffset);
    put32(&tail, kZip64LocatorSignature);
    put32(&tail, 0);                                     // the disk of the ZIP64 end record
    put64(&tail, repair.position - repair.bytesBefore);  // where it starts, as offsets are stored
    put32(&tail, 1);                                     // one disk in all
    tail.insert(tail.end(), repair.endRecord.begin(), repair.endRecord.end());

    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool written =
        writeAllAt(descriptor, tail.data(), tail.size(), static_cast<off_t>(repair.position));
    return ::close(descriptor) == 0 && written;
}

}  // namespace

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

void destroyArchiveTarget(ArchiveTarget* target) noexcept
{
    delete target;
}

void ArchiveTarget::reset()
{
    functions_.zopen64_file = openTracked;
    functions_.zread_file = readTracked;
    functions_.zwrite_file = writeTracked;
    functions_.ztell64_file = tellTracked;
    functions_.zseek64_file = seekTracked;
    functions_.zclose_file = closeTracked;
    functions_.zerror_file = errorTracked;
    functions_.opaque = this;
    writeFailed = false;
    original_ = Identity();
    written_ = Identity();
}

bool ArchiveTarget::isArchive(dev_t device, ino_t inode)
{
    struct stat written;
    if (!written_.known && ::stat(writePath().c_str(), &written) == 0)
        written_ = {written.st_dev, written.st_ino, true};
    return written_.is(device, inode) || original_.is(device, inode);
}

bool ArchiveTarget::create(const std::string& path)
{
    abandon();
    reset();
    path_ = path;
    return true;
}

bool ArchiveTarget::append(const std::string& path)
{
    abandon();
    reset();
    path_ = path;
    lockDescriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat locked;
    struct stat named;
    // One appender at a time: a second one fails at once. The name must
    // still lead to the file locked, which an appender that just finished
    // may have replaced.
    if (lockDescriptor_ < 0 || ::fstat(lockDescriptor_, &locked) != 0 || !S_ISREG(locked.st_mode) ||
        ::flock(lockDescriptor_, LOCK_EX | LOCK_NB) != 0 || ::stat(path.c_str(), &named) != 0 ||
        named.st_dev != locked.st_dev || named.st_ino != locked.st_ino || !isWholeArchiveAt(path)) {
        abandon();
        return false;
    }
    original_ = {locked.st_dev, locked.st_ino, true};
    const int copy = createTemporaryBeside(path, &temporaryPath_);
    if (copy < 0) {
        abandon();
        return false;
    }
    const bool copied = ::fchmod(copy, locked.st_mode & 07777) == 0 && copyFile(lockDescriptor_, copy);
    if (::close(copy) != 0 || !copied) {
        abandon();
        return false;
    }
    return true;
}

bool ArchiveTarget::finish(bool closed)
{
    bool finished = closed && !writeFailed && addMissingZip64EndRecords(writePath());
    if (!temporaryPath_.empty()) {
        finished = finished && ::rename(temporaryPath_.c_str(), path_.c_str()) == 0;
        if (finished)
            temporaryPath_.clear();
    }
    abandon();
    return finished;
}

void ArchiveTarget::abandon()
{
    if (!temporaryPath_.empty())
        ::unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
    if (lockDescriptor_ >= 0)
        ::close(lockDescriptor_);
    lockDescriptor_ = -1;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
