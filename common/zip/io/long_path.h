#pragma once

// Opening and looking at files by paths of any length. The system resolves
// a path of up to PATH_MAX bytes in one call; a tree can hold files below
// longer paths, which are reached piece by piece, each piece relative to
// the folder before it.

#include <sys/stat.h>

#include <string>

#include <zip/io/descriptor.h>

namespace orvel {
namespace zip {
namespace detail {

// open(path, flags), whatever the length of path.
Descriptor openAnyLength(const std::string& path, int flags);

// stat(path), links followed, whatever the length of path; true on success.
bool statAnyLength(const std::string& path, struct stat& status);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
