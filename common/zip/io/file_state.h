#pragma once

#include <sys/stat.h>

namespace orvel {
namespace zip {
namespace detail {

// True when two statuses show the same file unchanged: the same device and
// inode, size, modification time and change time. A file read between two
// such statuses was read as one version of itself.
inline bool sameFileState(const struct stat& one, const struct stat& other)
{
    const auto sameTime = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino && one.st_size == other.st_size &&
           sameTime(one.st_mtim, other.st_mtim) && sameTime(one.st_ctim, other.st_ctim);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
