#pragma once

#include <sys/stat.h>

#include <utils/ustring.h>
#include <zip/write/archive_target.h>

namespace orvel {
namespace zip {
namespace detail {

// Whether the file at path is the archive being written to target (at
// archivePath), old or new: the one file that never goes into the archive.
// By name: archivePath, or the file written beside it until the close.
// Once the file's status was looked for (statusLooked), by that status too
// when it was read (status not null): by device and inode, so that no path
// reaches the archive, be it a link to it or to a folder above it, a hard
// link or an append's copy; or, when it could not be read, by whether path
// leads to the archive's path, where nothing is until the close puts the
// new archive there.
bool isArchiveItself(const ArchiveTarget& target, const utils::orvel_ustring& archivePath,
                     const utils::orvel_ustring& path, bool statusLooked = false,
                     const struct stat* status = nullptr);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
