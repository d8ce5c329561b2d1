// Zipper: whole folder trees, and the one-call FileorFolder.
#include <zip/zip.h>

#include <sys/stat.h>

#include <cerrno>
#include <list>
#include <utility>
#include <vector>

#include <utils/fileutils.h>
#include <zip/status/callback_run.h>
#include <zip/status/failure.h>
#include <zip/write/file_adder.h>

namespace orvel {
namespace zip {

using namespace orvel::utils;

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
    const bool listed = GetDirectoryTree(path, files, &unread) || archive_ == nullptr;
    if (!listed) {
        for (const UnreadFolder& folder : unread)
            failures_.push_back(detail::systemFailure(folder.error, ErrorCode::ReadFailed, folder.path));
    }
    const bool treeAdded = detail::FileAdder::addTree(*this, files, keepFolders);
    return listed && treeAdded;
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
