#pragma once

#include <sys/stat.h>

#include <list>

#include <zip/zip.h>
#include <zip/status/progress_reporter.h>

namespace orvel {
namespace zip {
namespace detail {

// AddFileToZip's work for one file, shared with the folder trees, whose
// files all report to one reporter. A friend of Zipper rather than a member,
// so that it stays inside the library.
class FileAdder {
public:
    // Adds path to zipper's archive as AddFileToZip does, reporting its
    // start, data and end to reporter; the reason for false, or for true
    // without writing, goes to *why. known, when not null, is the file's
    // status read for the reports' totals, which serves the first reading
    // instead of another stat (a file changed since is read again, as any
    // file that changes is).
    static bool add(Zipper& zipper, const orvel_ustring& path, bool keepFolders, ProgressReporter& reporter,
                    Error* why, const struct stat* known = nullptr);

    // Adds the files of a folder tree, listed in order, as
    // AddFileorFolderToZip does: each file is tried, until a cancel stops
    // the tree, all reporting to one reporter. Each failure is appended to
    // zipper's failures, and its last error is set to the first of them
    // (those already there included). False when any file failed.
    static bool addTree(Zipper& zipper, const std::list<orvel_ustring>& files, bool keepFolders);
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
