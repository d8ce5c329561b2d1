// The file an archive is written to, beside the archive it replaces.
#include <zip/write/archive_target.h>

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <zip/format/central_directory.h>
#include <zip/format/end_record.h>
#include <zip/io/buffered_file.h>
#include <zip/io/descriptor.h>
#include <zip/io/tracked_file_functions.h>
#include <zip/status/failure.h>
#include <zip/write/archive_place.h>
#include <zip/write/taken_back_entries.h>
#include <zip/write/zip64_end_records.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

constexpr std::size_t kCopyPiece = 1 << 20;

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

// True when the file at path is a whole archive (see isWholeArchive). When
// it could not be opened or read, *readError is the errno why.
bool isWholeArchiveAt(const std::string& path, int* readError)
{
    errno = 0;
    const OpenedBufferedFile archive(path.c_str());
    if (archive.file() == nullptr) {
        *readError = errno;
        return false;
    }
    const bool whole = isWholeArchive(archive.file());
    *readError = bufferedFileError(archive.file());
    return whole;
}

// Reads the file open as descriptor at any offset, as the format readers
// take their input. An error reads as the end of the file, with its errno
// in *readError (the first one's): records found wanting after it were not
// read at all.
ReadAt readerOf(int descriptor, int* readError)
{
    return [descriptor, readError](std::uint64_t offset, unsigned char* to, std::size_t count) {
        const long long got = readUpToAt(descriptor, to, count, offset);
        if (got < 0 && *readError == 0)
            *readError = errno;
        return got < 0 ? std::size_t{0} : static_cast<std::size_t>(got);
    };
}

// A path that opens the file open as descriptor, a memfd among them.
std::string memoryPath(int descriptor)
{
    return "/proc/self/fd/" + std::to_string(descriptor);
}

}  // namespace

void destroyArchiveTarget(ArchiveTarget* target) noexcept
{
    delete target;
}

void ArchiveTarget::reset()
{
    setError(&failure_, ErrorCode::None);
    tracked_ = TrackedWrites();
    takenBack_.clear();
    startsEmpty_ = false;
    keptComment_.clear();
    fillTrackedFileFunctions(&functions_, &tracked_);
    original_ = Identity();
    written_ = Identity();
    place_.clear();
}

bool ArchiveTarget::failWith(ErrorCode code) noexcept
{
    setError(&failure_, code, 0, shownPath_);
    return false;
}

bool ArchiveTarget::failWithSystemError(ErrorCode fallback) noexcept
{
    setSystemError(&failure_, errno, fallback, shownPath_);
    return false;
}

void ArchiveTarget::recordWriteFailure(Error* error) const noexcept
{
    setSystemError(error, tracked_.error, ErrorCode::WriteFailed, shownPath_);
}

bool ArchiveTarget::isArchive(dev_t device, ino_t inode) const
{
    return written_.is(device, inode) || original_.is(device, inode);
}

bool ArchiveTarget::leadsToArchivePath(const std::string& path) const
{
    return !place_.empty() && leadsTo(path, place_);
}

bool ArchiveTarget::create(const std::string& path)
{
    abandon();
    reset();
    path_ = path;
    shownPath_ = orvel_ustring(path.c_str());
    struct stat existing;
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    // A file whose status cannot be read may be there: replacing it would
    // lose its mode, so it is kept.
    if (!exists && errno != ENOENT)
        return failWithSystemError(ErrorCode::ReadFailed);
    if (exists && S_ISDIR(existing.st_mode)) {
        errno = EISDIR;
        return failWithSystemError(ErrorCode::NotRegularFile);
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        written_ = Identity::of(existing);
        return true;
    }
    // A file its owner made read-only is kept, as writing into it would be
    // refused: a rename alone would not ask.
    if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return failWithSystemError(ErrorCode::ReadFailed);  // EACCES and EROFS are PermissionDenied
    struct stat made;
    if (!replacement_.createBeside(path, ReplacementFile::kOrdinaryMode) ||
        ::fstat(replacement_.descriptor(), &made) != 0 ||
        (exists && ::fchmod(replacement_.descriptor(), existing.st_mode & 07777) != 0)) {
        failWithSystemError(ErrorCode::WriteFailed);
        abandon();
        return false;
    }
    written_ = Identity::of(made);
    if (exists)
        original_ = Identity::of(existing);
    place_ = placeOf(path);
    return true;
}

bool ArchiveTarget::lockArchive(const std::string& path, struct stat* locked)
{
    lock_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!lock_ || ::fstat(lock_.get(), locked) != 0)
        return failWithSystemError(ErrorCode::ReadFailed);
    if (!S_ISREG(locked->st_mode)) {
        errno = S_ISDIR(locked->st_mode) ? EISDIR : 0;
        return failWithSystemError(ErrorCode::NotRegularFile);
    }
    // One appender at a time: a second one fails at once. The name must
    // still lead to the file locked, which an appender that just finished
    // may have replaced.
    if (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? failWith(ErrorCode::ArchiveBusy)
                                    : failWithSystemError(ErrorCode::ReadFailed);
    struct stat named;
    if (::stat(path.c_str(), &named) != 0)
        return failWithSystemError(ErrorCode::ReadFailed);
    if (named.st_dev != locked->st_dev || named.st_ino != locked->st_ino)
        return failWith(ErrorCode::ArchiveBusy);
    return true;
}

bool ArchiveTarget::checkArchive(const std::string& path, std::uint64_t size)
{
    int readError = 0;
    const ReadAt read = readerOf(lock_.get(), &readError);
    startsEmpty_ = readsAsEmptyArchive(read, size, &keptComment_);
    const bool whole = startsEmpty_ || isWholeArchiveAt(path, &readError);
    // No end record at all is no archive; one whose records do not hold
    // together is a damaged one.
    ArchiveEnd end;
    const bool found = whole || readError != 0 || findArchiveEnd(read, size, &end);
    // A read that failed on the way left records unread, not wanting.
    if (readError != 0) {
        errno = readError;
        return failWithSystemError(ErrorCode::ReadFailed);
    }
    if (!whole)
        return failWith(found ? ErrorCode::InconsistentArchive : ErrorCode::NotAnArchive);
    return true;
}

bool ArchiveTarget::append(const std::string& path)
{
    abandon();
    reset();
    path_ = path;
    shownPath_ = orvel_ustring(path.c_str());
    struct stat locked;
    if (!lockArchive(path, &locked) || !checkArchive(path, static_cast<std::uint64_t>(locked.st_size))) {
        abandon();
        return false;
    }
    // Through a link at the path, the archive the link names is updated
    // and the link kept, as Info-ZIP and Python do: the new archive
    // replaces that file, found with every link on the way resolved.
    const std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    struct stat target;
    const bool statusRead = resolved && ::stat(resolved.get(), &target) == 0;
    if (!statusRead || target.st_dev != locked.st_dev || target.st_ino != locked.st_ino) {
        if (statusRead)
            failWith(ErrorCode::ArchiveBusy);  // replaced meanwhile, as above
        else
            failWithSystemError(ErrorCode::ReadFailed);
        abandon();
        return false;
    }
    original_ = Identity::of(locked);
    struct stat made;
    // Readable by its owner alone until it has the archive's mode.
    if (!replacement_.createBeside(resolved.get(), 0600) || ::fstat(replacement_.descriptor(), &made) != 0 ||
        ::fchmod(replacement_.descriptor(), locked.st_mode & 07777) != 0 ||
        !(startsEmpty_ || copyFile(lock_.get(), replacement_.descriptor()))) {
        failWithSystemError(ErrorCode::WriteFailed);
        abandon();
        return false;
    }
    written_ = Identity::of(made);
    return true;
}

bool ArchiveTarget::nextEntryStart(std::uint64_t* position) const
{
    if (tracked_.stream == nullptr)
        return false;
    const off_t at = ::ftello(tracked_.stream);
    if (at < 0)
        return false;
    *position = static_cast<std::uint64_t>(at);
    return true;
}

void ArchiveTarget::takeBackEntry(std::uint64_t start)
{
    std::FILE* stream = tracked_.stream;
    // What stdio still holds of an entry that did not fit is dropped: it is
    // all the entry's, as minizip's close of the entry before it seeks,
    // which writes out what stdio held.
    if (stream != nullptr && tracked_.outOfSpace) {
        ::__fpurge(stream);
        std::clearerr(stream);
    }
    if (stream == nullptr || ::fseeko(stream, static_cast<off_t>(start), SEEK_SET) != 0) {
        fail();
        return;
    }
    if (tracked_.outOfSpace) {
        if (!truncateAt(tracked_.descriptor, static_cast<off_t>(start))) {
            fail();
            return;
        }
        tracked_.failed = false;
        tracked_.outOfSpace = false;
        tracked_.error = 0;
    }
    try {
        takenBack_.push_back(start);
    } catch (const std::bad_alloc&) {
        fail();
        return;
    }
    tracked_.cutAtClose = true;
}

void ArchiveTarget::prepareClose()
{
    if (takenBack_.empty() || tracked_.stream == nullptr || tracked_.failed)
        return;
    const off_t at = ::ftello(tracked_.stream);
    // Without the memory, minizip writes its directory to the file whole.
    Descriptor memory(::memfd_create("kestova-directory", MFD_CLOEXEC));
    if (at < 0 || !memory || ::ftruncate(memory.get(), at) != 0)
        return;
    // The rewrite opens it again by its name in /proc. CloseZip, which
    // the destructor calls, never throws: out of memory, the directory
    // goes to the file.
    try {
        if (!Descriptor(::open(memoryPath(memory.get()).c_str(), O_RDONLY | O_CLOEXEC)))
            return;
    } catch (const std::bad_alloc&) {
        return;
    }
    directory_ = std::move(memory);
    directoryStart_ = static_cast<std::uint64_t>(at);
    tracked_.capture = directory_.get();
    tracked_.captureAt = directoryStart_;
}

// The directory rewritten in memory without the entries taken back, put at
// the end of the file minizip wrote. Out of memory, false: this runs in
// CloseZip.
bool ArchiveTarget::writeKeptDirectory() noexcept
{
    tracked_.capture = -1;
    try {
        return writeKeptDirectoryOrThrow();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool ArchiveTarget::writeKeptDirectoryOrThrow()
{
    if (!dropTakenBackEntries(memoryPath(directory_.get()), takenBack_))
        return false;
    struct stat status;
    if (::fstat(directory_.get(), &status) != 0 ||
        static_cast<std::uint64_t>(status.st_size) < directoryStart_)
        return false;
    std::vector<unsigned char> tail(static_cast<std::size_t>(status.st_size) - directoryStart_);
    if (readUpToAt(directory_.get(), tail.data(), tail.size(), directoryStart_) !=
        static_cast<long long>(tail.size()))
        return false;
    Descriptor file(::open(writePath().c_str(), O_WRONLY | O_CLOEXEC));
    const off_t at = static_cast<off_t>(directoryStart_);
    const bool written = file && writeAllAt(file.get(), tail.data(), tail.size(), at) &&
                         ::ftruncate(file.get(), at + static_cast<off_t>(tail.size())) == 0;
    return file.close() && written;
}

bool ArchiveTarget::finish(bool closed)
{
    if (tracked_.failed)
        recordWriteFailure(&failure_);
    else if (!closed)
        failWith(ErrorCode::WriteFailed);
    bool finished = closed && !tracked_.failed;
    errno = 0;
    if (finished && !((directory_ ? writeKeptDirectory() : dropTakenBackEntries(writePath(), takenBack_)) &&
                      addMissingZip64EndRecords(writePath())))
        finished = failWithSystemError(ErrorCode::WriteFailed);
    // A device or a FIFO, written in place, has nothing to put in place.
    if (finished && !replacement_.temporaryPath().empty() &&
        !replacement_.finish(ReplacementFile::Durability::Synced))
        finished = failWithSystemError(ErrorCode::WriteFailed);
    abandon();
    return finished;
}

void ArchiveTarget::abandon()
{
    replacement_.abandon();
    lock_.reset();
    tracked_.capture = -1;
    directory_.reset();
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
