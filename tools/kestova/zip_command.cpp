// kestova zip: files and folder trees into one archive, each entry named
// from the folder that holds the path given (so "photos" gives "photos/...").

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <utils/fileutils.h>
#include <zip/zip.h>

#include "command_progress.h"
#include "commands.h"
#include "report.h"
#include "staged_archive.h"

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

// True when the paths lie in more than one folder.
bool severalBases(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        if (orvel::utils::ComparePath(baseOf(path), baseOf(paths.front())) != 0)
            return true;
    }
    return false;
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

    // Paths in several folders take several opens of the archive, each
    // closing it: they are written beside it, and it is replaced only once
    // all are in. One folder's paths take one open, which the library
    // already writes beside the archive.
    StagedArchive staged;
    const bool staging = severalBases(options.paths);
    if (staging && !staged.stage(options.archive, options.append))
        return reportError(orvel::zip::Error{ErrorCode::WriteFailed, errno, orvel_ustring(options.archive)},
                           "cannot write " + options.archive);
    const orvel_ustring archive(staging ? staged.path() : options.archive);
    CommandProgress progress(options.forceProgress);
    Zipper zipper(orvel_ustring(), orvel_ustring(), false);
    zipper.SetProgressCallback(progress.callback());

    orvel_ustring openBase;
    std::vector<orvel::zip::Error> leftOut;
    for (std::size_t index = 0; index < options.paths.size(); ++index) {
        const orvel_ustring source = orvel::utils::FixPathString(orvel_ustring(options.paths[index]));
        const orvel_ustring base = baseOf(options.paths[index]);
        // The Zipper names entries from one base folder: a path in another
        // folder closes the archive and opens it again to append.
        if (index == 0 || orvel::utils::ComparePath(base, openBase) != 0) {
            if (index > 0 && !zipper.CloseZip()) {
                progress.finish();
                return reportError(zipper.LastError(), "cannot write " + options.archive);
            }
            if (!zipper.OpenZip(archive, base, options.append || index > 0)) {
                progress.finish();
                return reportError(zipper.LastError(), "cannot open " + options.archive + " for writing");
            }
            openBase = base;
        }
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
    }

    if (progress.cancelRequested()) {
        progress.finish();
        zipper.Discard();
        return reportFailure(Cancelled, "cancelled");
    }
    const bool closed = zipper.CloseZip();
    progress.finish();
    if (!closed)
        return reportError(zipper.LastError(), "cannot write " + options.archive);
    if (staging && !staged.commit())
        return reportError(orvel::zip::Error{ErrorCode::WriteFailed, errno, orvel_ustring(options.archive)},
                           "cannot write " + options.archive);
    return reportEach(leftOut);
}

}  // namespace kestova
