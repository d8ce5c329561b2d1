// kestova zip: files and folder trees into one archive, each entry named
// from the folder that holds the path given (so "photos" gives "photos/...").

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <utils/fileutils.h>
#include <zip/zip.h>

#include "command_progress.h"
#include "commands.h"
#include "report.h"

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

// Gives up the archive after a failure or a cancel. The Zipper drops what it
// is writing; a file that earlier paths' entries were already closed into
// (a later path from another folder reopens the archive to append) is
// removed when this command created it.
void abandon(Zipper& zipper, const std::string& archive, bool created, bool closedBefore)
{
    zipper.Discard();
    if (created && closedBefore)
        ::unlink(archive.c_str());
}

}  // namespace

int runZip(const ZipOptions& options)
{
    // A path that names nothing would add nothing and still succeed:
    // refuse it before the archive is touched.
    for (const std::string& path : options.paths) {
        if (!pathExists(path))
            return reportFailure(NotFound, "not found: " + path + " (" + std::strerror(ENOENT) + ")");
    }

    const bool created = !pathExists(options.archive);
    const orvel_ustring archive(options.archive);
    CommandProgress progress(options.forceProgress);
    Zipper zipper(orvel_ustring(), orvel_ustring(), false);
    zipper.SetProgressCallback(progress.callback());

    orvel_ustring openBase;
    bool closedBefore = false;
    orvel::zip::Error firstFailure;
    for (std::size_t index = 0; index < options.paths.size(); ++index) {
        const orvel_ustring source = orvel::utils::FixPathString(orvel_ustring(options.paths[index]));
        const orvel_ustring base = orvel::utils::GetFileDirectory(source);
        // The Zipper names entries from one base folder: a path in another
        // folder closes the archive and opens it again to append.
        if (index == 0 || orvel::utils::ComparePath(base, openBase) != 0) {
            if (index > 0) {
                if (!zipper.CloseZip()) {
                    progress.finish();
                    const orvel::zip::Error error = zipper.LastError();
                    abandon(zipper, options.archive, created, closedBefore);
                    return reportError(error, "cannot write " + options.archive);
                }
                closedBefore = true;
            }
            if (!zipper.OpenZip(archive, base, options.append || index > 0)) {
                progress.finish();
                const orvel::zip::Error error = zipper.LastError();
                abandon(zipper, options.archive, created, closedBefore);
                return reportError(error, "cannot open " + options.archive + " for writing");
            }
            openBase = base;
        }
        const bool added = zipper.AddFileorFolderToZip(source, true);
        if (zipper.LastError().code == ErrorCode::Cancelled || progress.cancelRequested()) {
            progress.finish();
            abandon(zipper, options.archive, created, closedBefore);
            return reportFailure(Cancelled, "cancelled");
        }
        // Like other archivers, a file that cannot be read is reported and
        // the rest is archived all the same.
        if (!added && firstFailure.code == ErrorCode::None) {
            firstFailure = zipper.LastError();
            if (firstFailure.code == ErrorCode::None)
                firstFailure.code = ErrorCode::ReadFailed;
            if (firstFailure.path.empty())
                firstFailure.path = source;
        }
    }

    if (progress.cancelRequested()) {
        progress.finish();
        abandon(zipper, options.archive, created, closedBefore);
        return reportFailure(Cancelled, "cancelled");
    }
    const bool closed = zipper.CloseZip();
    progress.finish();
    if (!closed) {
        const orvel::zip::Error error = zipper.LastError();
        abandon(zipper, options.archive, created, closedBefore);
        return reportError(error, "cannot write " + options.archive);
    }
    if (firstFailure.code != ErrorCode::None)
        return reportError(firstFailure, "some files could not be archived");
    return Success;
}

}  // namespace kestova
