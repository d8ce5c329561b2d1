#pragma once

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
    // without writing, goes to *why.
    static bool add(Zipper& zipper, const orvel_ustring& path, bool keepFolders, ProgressReporter& reporter,
                    Error* why);
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
