// Zipper: whole folder trees, and the one-call FileorFolder.
#include <zip/zip.h>

#include <sys/stat.h>

#include <cerrno>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <utils/fileutils.h>
#include <zip/status/callback_run.h>
#include <zip/status/failure.h>
#include <zip/status/progress_reporter.h>
#include <zip/write/archive_target.h>
#include <zip/io/worker_threads.h>
#include <zip/write/entry_prefetcher.h>
#include <zip/write/file_adder.h>
#include <zip/write/file_source.h>
#include <zip/write/writer_state.h>

namespace orvel {
namespace zip {

using namespace orvel::utils;

namespace {

// Makes the files read ahead known to the writer for as long as a tree is
// added.
class PrefetchScope {
public:
    PrefetchScope(detail::WriterState* writer, detail::EntryPrefetcher* prefetcher) : writer_(writer)
    {
        if (writer_ != nullptr)
            writer_->prefetcher = prefetcher;
    }
    ~PrefetchScope()
    {
        if (writer_ != nullptr)
            writer_->prefetcher = nullptr;
    }
    PrefetchScope(const PrefetchScope&) = delete;
    PrefetchScope& operator=(const PrefetchScope&) = delete;

private:
    detail::WriterState* writer_;
};

}  // namespace

bool Zipper::AddFileorFolderToZip(const orvel_ustring& path, bool keepFolders)
{
    if (detail::refusedInsideCallback(callbackRun_))
        return false;
    lastError_ = Error();
    failures_.clear();
    // A path that names nothing adds nothing; one whose status cannot be
    // read leaves out whatever it names, which is told.
    struct stat status;
    if (::stat(path.empty() ? "." : path.utf8().c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return true;
        if (archive_ == nullptr) {
            lastError_ = detail::failure(ErrorCode::NoArchiveOpen);
            return true;
        }
        lastError_ = detail::systemFailure(errno, ErrorCode::ReadFailed, path);
        failures_.push_back(lastError_);
        return false;
    }
    if (S_ISREG(status.st_mode)) {
        const bool added = AddFileToZip(path, keepFolders);
        if (!added)
            failures_.push_back(lastError_);
        return added;
    }
    if (!S_ISDIR(status.st_mode))
        return true;

    std::list<orvel_ustring> files;
    std::vector<UnreadFolder> unread;
    // A folder that cannot be opened leaves its files out: the call fails,
    // after adding all the others. With no archive open nothing is written
    // and every add is true, so the listing is too.
    bool allAdded = GetDirectoryTree(path, files, &unread) || archive_ == nullptr;
    if (!allAdded) {
        for (const UnreadFolder& folder : unread)
            failures_.push_back(detail::systemFailure(folder.error, ErrorCode::ReadFailed, folder.path));
    }
    // The first failure is the one told.
    Error first = failures_.empty() ? Error() : failures_.front();
    // Files the writer skips by name are neither read ahead nor counted:
    // the archive, and the file it is being written to until CloseZip.
    const orvel_ustring writePath(archive_ != nullptr ? target_->writePath().c_str() : "");
    const auto skippedByName = [&](const orvel_ustring& file) {
        return IgnoreFile(file) || ComparePath(file, archivePath_) == 0 || ComparePath(file, writePath) == 0;
    };
    // Worker threads read and compress the files ahead of this thread, on
    // a machine with more than one core and for more than one file.
    detail::WriterState* writer = archive_ != nullptr ? detail::writerStateOf(writer_) : nullptr;
    const unsigned workers = detail::workerThreadsForThisProcess();
    std::unique_ptr<detail::EntryPrefetcher> prefetcher;
    if (writer != nullptr && workers > 0 && files.size() > 1) {
        std::vector<std::string> paths;
        paths.reserve(files.size());
        for (const orvel_ustring& file : files)
            paths.push_back(skippedByName(file) ? std::string() : file.utf8());
        // The workers' memory replaces what single files kept.
        writer->wholeDeflater.release();
        prefetcher.reset(new detail::EntryPrefetcher(std::move(paths), Z_DEFAULT_COMPRESSION, workers));
    }
    const PrefetchScope scope(prefetcher ? writer : nullptr, prefetcher.get());
    // The totals, from the listing, only for a caller who listens, counted
    // while the workers make a start. Each file's status is kept for its
    // entry, which then reads none of its own.
    std::uint64_t bytesTotal = 0;
    std::uint64_t entriesTotal = 0;
    std::vector<struct stat> statuses;
    std::vector<bool> known;
    if (progress_ && archive_ != nullptr) {
        statuses.resize(files.size());
        known.assign(files.size(), false);
        std::size_t index = 0;
        for (const orvel_ustring& file : files) {
            if (!skippedByName(file)) {
                known[index] = detail::statusForTotal(file, &statuses[index]);
                if (known[index])
                    bytesTotal += static_cast<std::uint64_t>(statuses[index].st_size);
                ++entriesTotal;
            }
            ++index;
        }
    }
    detail::ProgressReporter reporter(progress_, bytesTotal, entriesTotal, {&callbackRun_, &lastError_});
    std::size_t index = 0;
    for (const orvel_ustring& file : files) {
        // Every file is tried, whatever happened to the ones before it,
        // until a cancel stops the tree.
        Error why;
        const struct stat* status = !known.empty() && known[index] ? &statuses[index] : nullptr;
        ++index;
        if (!detail::FileAdder::add(*this, file, keepFolders, reporter, &why, status)) {
            allAdded = false;
            failures_.push_back(why);
        }
        if (first.code == ErrorCode::None || reporter.cancelled())
            detail::setError(&first, why);
        if (reporter.cancelled())
            break;
        if (prefetcher)
            prefetcher->advance();
    }
    if (archive_ == nullptr && first.code == ErrorCode::None)
        first = detail::failure(ErrorCode::NoArchiveOpen);
    lastError_ = first;
    reporter.rethrowCallbackException();
    return allAdded;
}

bool Zipper::FileorFolder(const orvel_ustring& path, const orvel_ustring& baseFolder, bool append,
                          bool keepFolders)
{
    orvel_ustring archivePath = path;
    archivePath += orvel_ustring(".zip");

    Zipper zipper(orvel_ustring(), orvel_ustring(), false);
    if (!zipper.OpenZip(archivePath, baseFolder, append))
        return false;
    const bool added = zipper.AddFileorFolderToZip(path, keepFolders);
    // A failed close means a damaged archive: it is reported like a failed add.
    const bool closed = zipper.CloseZip();
    return added && closed;
}

bool Zipper::FileorFolder(const orvel_ustring& path, const orvel_ustring& baseFolder, bool append,
                          bool keepFolders, const ProgressCallback& progress, Error* error,
                          std::vector<Error>* failures)
{
    orvel_ustring archivePath = path;
    archivePath += orvel_ustring(".zip");

    Zipper zipper(orvel_ustring(), orvel_ustring(), false);
    zipper.SetProgressCallback(progress);
    std::vector<Error> every;
    bool done = zipper.OpenZip(archivePath, baseFolder, append);
    if (!done)
        every.push_back(zipper.LastError());
    try {
        if (done) {
            done = zipper.AddFileorFolderToZip(path, keepFolders);
            every = zipper.Failures();
        }
    } catch (...) {
        // What the callback threw stopped the tree as a cancel: the archive
        // goes as a cancel's does.
        if (zipper.LastError().code == ErrorCode::Cancelled) {
            if (error != nullptr)
                detail::setError(error, zipper.LastError());
            if (failures != nullptr)
                *failures = zipper.Failures();
            zipper.Discard();
        }
        throw;
    }
    // The first failure is the one told: the open's, the adds', the close's.
    Error first = zipper.LastError();
    if (first.code == ErrorCode::Cancelled) {
        zipper.Discard();
        done = false;
    } else if (zipper.IsOpen()) {
        if (!zipper.CloseZip()) {
            done = false;
            every.push_back(zipper.LastError());
            if (first.code == ErrorCode::None)
                first = zipper.LastError();
        }
    }
    if (error != nullptr)
        *error = done ? Error() : first;
    if (failures != nullptr) {
        if (done)
            every.clear();
        *failures = std::move(every);
    }
    return done;
}

}  // namespace zip
}  // namespace orvel
