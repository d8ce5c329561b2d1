// Zipper: opening and closing archives, the ignore set, and single files.
#include <zip/zip.h>

#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <string>

#include <utils/fileutils.h>
#include <zip/format/dos_time.h>
#include <zip/io/long_path.h>
#include <zip/status/callback_run.h>
#include <zip/status/failure.h>
#include <zip/status/progress_reporter.h>
#include <zip/write/archive_target.h>
#include <zip/write/file_adder.h>
#include <zip/write/file_source.h>
#include <zip/write/writer_state.h>

namespace orvel {
namespace zip {

using namespace orvel::utils;

namespace {

// Opens an archive through minizip, adds files to it, and ends it either kept or dropped. OpenZip
// has target_ supply the path and file functions that minizip writes through; CloseZip then
// finishes that target, while Discard abandons it, and both leave archive_ null. Calls that open,
// close or add first check callbackRun_, which the progress reporter shares, so a callback cannot
// close the archive under a running add. Failures are left in lastError_.
constexpr orvel_ustring::unit_type kSlash = '/';

}  // namespace

Zipper::Zipper(const orvel_ustring& archivePath, const orvel_ustring& baseFolder, bool append)
    : writer_(nullptr, &detail::destroyWriterState), target_(nullptr, &detail::destroyArchiveTarget)
{
    OpenZip(archivePath, baseFolder, append);
}

Zipper::Zipper(const orvel_ustring& archivePath, const orvel_ustring& baseFolder,
               std::set<orvel_ustring> ignoreSet, bool append)
    : ignoreSet_(std::move(ignoreSet)),
      writer_(nullptr, &detail::destroyWriterState),
      target_(nullptr, &detail::destroyArchiveTarget)
{
    OpenZip(archivePath, baseFolder, append);
}

// Ends an archive still open before starting the next. The result of that close is not returned
// and lastError_ is cleared right after it, so a caller who needs it calls CloseZip first.
bool Zipper::OpenZip(const orvel_ustring& archivePath, const orvel_ustring& baseFolder, bool append)
{
    if (detail::refusedInsideCallback(callbackRun_))
        return false;
    CloseZip();
    lastError_ = Error();
    if (archivePath.empty()) {
        lastError_ = detail::failure(ErrorCode::InvalidArgument);
        return false;
    }

    // An empty baseFolder keeps the one set earlier; SetBaseFolder would clear it.
    if (!baseFolder.empty())
        SetBaseFolder(baseFolder);
    archivePath_ = FixPathString(archivePath);

    if (!target_)
        target_.reset(new (std::nothrow) detail::ArchiveTarget);
    if (!target_) {
        lastError_ = detail::failure(ErrorCode::OutOfMemory, archivePath_);
        return false;
    }
    const std::string path = archivePath_.utf8();
    // Only a file surely not there is created anew: a status that cannot be
    // read is no licence to replace what may be there.
    struct stat existing;
    // stat runs only when append is set, so the errno tested next comes from this call.
    const bool appending = append && ::stat(path.c_str(), &existing) == 0;
    if (append && !appending && errno != ENOENT) {
        lastError_ = detail::systemFailure(errno, ErrorCode::ReadFailed, archivePath_);
        return false;
    }
    if (!(appending ? target_->append(path) : target_->create(path))) {
        lastError_ = target_->failure();
        return false;
    }
    const bool addInZip = appending && !target_->startsEmpty();
    archive_ =
        zipOpen2_64(target_->writePath().c_str(), addInZip ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE,
                    nullptr, target_->fileFunctions());
    if (archive_ == nullptr) {
        // minizip reads the directory of the archive it appends to.
        if (target_->writeFailed()) {
            target_->recordWriteFailure(&lastError_);
            // Opening only reads and seeks.
            if (lastError_.code == ErrorCode::WriteFailed)
                lastError_.code = ErrorCode::ReadFailed;
        } else
            lastError_ = detail::failure(addInZip ? ErrorCode::InconsistentArchive : ErrorCode::WriteFailed,
                                         archivePath_);
        // With archive_ null, a later CloseZip returns at once, so the target must be given up
        // here.
        target_->abandon();
    }
    return archive_ != nullptr;
}

// Called by the destructor: nothing here throws.
bool Zipper::CloseZip()
{
    if (detail::refusedInsideCallback(callbackRun_))
        return false;
    detail::setError(&lastError_, ErrorCode::None);
    if (archive_ == nullptr)
        return true;
    target_->prepareClose();
    const int result = zipClose(archive_, target_->commentToKeep());
    // zipClose frees the handle even when it reports an error, so the pointer is dropped whatever
    // the result.
    archive_ = nullptr;
    const bool finished = target_->finish(result == ZIP_OK);
    if (!finished)
        detail::setError(&lastError_, target_->failure());
    return finished;
}

bool Zipper::Discard()
{
    if (detail::refusedInsideCallback(callbackRun_))
        return false;
    detail::setError(&lastError_, ErrorCode::None);
    if (archive_ == nullptr)
        return true;
    // Still needed to free minizip's handle, and it comes before abandon because it writes through
    // the target's file functions.
    zipClose(archive_, nullptr);
    archive_ = nullptr;
    target_->abandon();
    return true;
}

void Zipper::SetBaseFolder(const orvel_ustring& baseFolder)
{
    // The running add names its entries from the folder it began with.
    if (callbackRun_ != nullptr)
        return;
    lastError_ = Error();
    baseFolder_.clear();
    if (baseFolder.empty())
        return;
    baseFolder_ = FixPathString(baseFolder);
    // The slash ends the base at a folder boundary: "data/in/" is no prefix of "data/input/a.txt",
    // but "data/in" is. The empty test keeps length() - 1 from wrapping.
    if (!baseFolder_.empty() && baseFolder_[baseFolder_.length() - 1] != kSlash)
        baseFolder_ += kSlash;
}

// Scans the whole set instead of looking the path up, because ComparePath decides which paths are
// equal, not the set's own ordering.
bool Zipper::IgnoreFile(const orvel_ustring& path)
{
    for (const orvel_ustring& ignored : ignoreSet_) {
        if (ComparePath(path, ignored) == 0)
            return true;
    }
    return false;
}

bool Zipper::AddFileToZip(const orvel_ustring& path, bool keepFolders)
{
    if (detail::refusedInsideCallback(callbackRun_))
        return false;
    struct stat status;
    // Without a progress callback no status is read here. status is then uninitialised, so known
    // guards both later uses: the total becomes 0 and add gets a null pointer.
    const bool known = progress_ && detail::statusForTotal(path, &status);
    detail::ProgressReporter reporter(progress_, known ? static_cast<std::uint64_t>(status.st_size) : 0, 1,
                                      {&callbackRun_, &lastError_});
    const bool added =
        detail::FileAdder::add(*this, path, keepFolders, reporter, &lastError_, known ? &status : nullptr);
    // Comes after add has returned, so a callback's exception leaves only once the entry's work is
    // over.
    reporter.rethrowCallbackException();
    return added;
}

// Streams a file's bytes into the entry already open in archive_. It starts no entry itself, so
// without one minizip refuses the write, and chunks written before a failure are not taken back.
bool Zipper::CopyFileToZipArchive(const orvel_ustring& path)
{
    if (detail::refusedInsideCallback(callbackRun_))
        return false;
    lastError_ = Error();
    if (archive_ == nullptr) {
        lastError_ = detail::failure(ErrorCode::NoArchiveOpen);
        return false;
    }
    struct stat status;
    const bool hasStatus = detail::statAnyLength(FixPathString(path).utf8(), status);
    if (!hasStatus || !S_ISREG(status.st_mode)) {
        lastError_ = hasStatus ? detail::failure(ErrorCode::NotRegularFile, path)
                               : detail::systemFailure(errno, ErrorCode::ReadFailed, path);
        return false;
    }
    detail::FileSource source(path, &status, nullptr);
    const bool copied = source.stream([this](const unsigned char* chunk, unsigned count) {
        // Writes that did not fit are dropped and reported done to minizip.
        return zipWriteInFileInZip(archive_, chunk, count) == ZIP_OK && !target_->outOfSpace();
    });
    if (!copied) {
        // stream also stops when the lambda returns false. The source then has no read error, and
        // the reason is taken from the target.
        lastError_ = source.readFailure();
        if (lastError_.code == ErrorCode::None)
            target_->recordWriteFailure(&lastError_);
    }
    return copied;
}

}  // namespace zip
}  // namespace orvel

// Returns 1 once date is filled, or 0 with date untouched when it is null or the file's status
// cannot be read. The third argument is ignored.
int filetime(const orvel::utils::orvel_ustring& path, tm_zip* date, unsigned long* /*dosDate*/)
{
    if (date == nullptr)
        return 0;
    struct stat status;
    if (!orvel::utils::FileStatus(path, status))
        return 0;
    orvel::zip::detail::fillEntryDate(status.st_mtime, date);
    return 1;
}
