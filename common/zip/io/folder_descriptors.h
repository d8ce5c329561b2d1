#pragma once

// Folders opened as descriptors, so that what is made in them is made
// where they were found, whatever happens to the paths leading there since.

#include <fcntl.h>

#include <string>

#include <zip/io/descriptor.h>

namespace orvel {
namespace zip {
namespace detail {

// Flags for a folder that is only looked up in (and made in, renamed in):
// no read permission needed where the system can say so.
#ifdef O_PATH
constexpr int kFolderForLookup = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderForLookup = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A path split at its last "/": the folder as openFolder takes it ("" for
// a bare name, which is in the current folder; "/" for a name at the root)
// and the name in it.
struct PathInFolder {
    std::string folder;
    std::string name;
};
PathInFolder splitAtLastSlash(const std::string& path);

// folder and name joined again, folder as splitAtLastSlash gives it.
std::string joinedPath(const std::string& folder, const std::string& name);

// The folder at path, links on the way followed (the caller named it); an
// empty path is the current folder. No descriptor, errno set, on failure.
Descriptor openFolder(const std::string& path);

// The folder at relative below the open folder top, made where missing
// (mode 0777, the umask applies). relative is in normal form ("a/b"; "" and
// "." are top itself). Each component is opened relative to the one before
// it without following a link, so nothing reached lies outside top, even if
// a folder is swapped for a link meanwhile. No descriptor, errno set, when
// a component is a link (ELOOP or ENOTDIR), not a folder (ENOTDIR), ".."
// (EINVAL), or cannot be made or opened.
Descriptor openOrMakeFolderBelow(int top, const std::string& relative);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
