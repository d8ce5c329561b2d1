// kestova zip: files and folder trees into one archive, each entry named
// from the folder that holds the path given (so "photos" gives "photos/...").

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <utils/fileutils.h>
#include <zip/zip.h>

#include "command_progress.h"
#include "commands.h"
#include "report.h"
#include "standard_streams.h"
#include "temporary_folder.h"

namespace kestova {
namespace {

using orvel::utils::orvel_ustring;
using orvel::zip::ErrorCode;
using orvel::zip::Zipper;

bool pathExists(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

// The folder each path's entries are named from: its parent.
orvel_ustring baseOf(const std::string& path)
{
    return orvel::utils::GetFileDirectory(orvel::utils::FixPathString(orvel_ustring(path)));
}

// True when every path is the archive itself, by whatever name: there is
// nothing to add, and writing would only replace the archive with an
// empty one.
bool onlyTheArchive(const std::string& archive, const std::vector<std::string>& paths)
{
    struct stat archiveStatus;
    if (::stat(archive.c_str(), &archiveStatus) != 0)
        return false;
    for (const std::string& path : paths) {
        struct stat status;
        if (::stat(path.c_str(), &status) != 0 || status.st_dev != archiveStatus.st_dev ||
            status.st_ino != archiveStatus.st_ino)
            return false;
    }
    return true;
}

// Opens the archive, waiting while another appender holds it (the library
// does not wait): its entries and ours both land, one after the other.
// False when the open fails otherwise, or Ctrl-C is pressed meanwhile.
bool openWaiting(Zipper& zipper, const std::string& archive, const orvel_ustring& base, bool append,
                 const CommandProgress& progress)
{
    bool told = false;
    while (!zipper.OpenZip(orvel_ustring(archive), base, append)) {
        if (zipper.LastError().code != ErrorCode::ArchiveBusy || progress.cancelRequested())
            return false;
        if (!told)
            std::fprintf(stderr, "kestova: waiting for another writer of %s\n", archive.c_str());
        told = true;
        // Ctrl-C cuts the sleep short.
        const struct timespec pause = {0, 50 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return true;
}

// Where the archive is written: its path, or for standard output a file in
// a scratch folder, copied out once complete.
struct ArchiveDestination {
    std::unique_ptr<TemporaryFolder> scratch;
    std::string path;
};

}  // namespace

int runZip(const ZipOptions& options)
{
    const bool toStandardOutput = namesStandardStream(options.archive);
    if (toStandardOutput && options.append)
        return reportFailure(UsageError, "cannot append to standard output");
    if (toStandardOutput && ::isatty(STDOUT_FILENO) == 1)
        return reportFailure(UsageError, "will not write an archive to a terminal: redirect standard output");
    // A path that names nothing would add nothing and still succeed:
    // refuse it before the archive is touched.
    for (const std::string& path : options.paths) {
        if (!pathExists(path))
            return reportFailure(NotFound, "not found: " + path + " (" + std::strerror(ENOENT) + ")");
    }
    if (!toStandardOutput && onlyTheArchive(options.archive, options.paths))
        return reportFailure(UsageError, "nothing to do: " + options.archive + " is the only input");

    ArchiveDestination destination;
    destination.path = options.archive;
    if (toStandardOutput) {
        destination.scratch.reset(new TemporaryFolder);
        if (destination.scratch->path().empty())
            return reportError(orvel::zip::Error{ErrorCode::WriteFailed, errno, orvel_ustring()},
                               "cannot make a scratch folder");
        destination.path = destination.scratch->path() + "/archive.zip";
    }

    // One open for all the paths, whatever folders they lie in: the append
    // lock is held throughout, the archive (old or new) is never stored in
    // itself, and what was at its path is replaced only once all are in.
    CommandProgress progress(options.forceProgress);
    Zipper zipper(orvel_ustring(), orvel_ustring(), false);
    zipper.SetProgressCallback(progress.callback());
    if (!openWaiting(zipper, destination.path, baseOf(options.paths.front()), options.append, progress)) {
        if (progress.cancelRequested())
            return reportFailure(Cancelled, "cancelled");
        return reportError(zipper.LastError(), "cannot open " + options.archive + " for writing");
    }

    std::vector<orvel::zip::Error> leftOut;
    for (const std::string& path : options.paths) {
        const orvel_ustring source = orvel::utils::FixPathString(orvel_ustring(path));
        zipper.SetBaseFolder(baseOf(path));
        const bool added = zipper.AddFileorFolderToZip(source, true);
        if (zipper.LastError().code == ErrorCode::Cancelled || progress.cancelRequested()) {
            progress.finish();
            zipper.Discard();
            return reportFailure(Cancelled, "cancelled");
        }
        // Like other archivers, every file that cannot be read is named and
        // the rest is archived all the same.
        if (!added)
            leftOut.insert(leftOut.end(), zipper.Failures().begin(), zipper.Failures().end());
        if (!added && zipper.Failures().empty())
            leftOut.push_back(orvel::zip::Error{ErrorCode::ReadFailed, 0, source});
        // An archive that could not be written is not kept at all, though
        // the entries before the failure would close: what was at its path
        // stays.
        const auto unwritten =
            std::find_if(leftOut.begin(), leftOut.end(), [](const orvel::zip::Error& failure) {
                return failure.code == ErrorCode::DiskFull || failure.code == ErrorCode::WriteFailed;
            });
        if (unwritten != leftOut.end()) {
            progress.finish();
            zipper.Discard();
            return reportError(*unwritten, "cannot write " + options.archive);
        }
    }

    const bool closed = zipper.CloseZip();
    progress.finish();
    if (!closed)
        return reportError(zipper.LastError(), "cannot write " + options.archive);
    if (toStandardOutput) {
        const orvel::zip::Error copied = copyToStandardOutput(destination.path, progress);
        if (copied.code == ErrorCode::Cancelled)
            return reportFailure(Cancelled, "cancelled");
        if (copied.code != ErrorCode::None)
            return reportError(copied, "cannot write the archive to standard output");
    }
    return reportEach(leftOut);
}

}  // namespace kestova
