// Files reached by paths of any length.
#include <zip/io/long_path.h>

#include <fcntl.h>

#include <cerrno>
#include <climits>

#include <zip/io/folder_descriptors.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

bool fitsTheSystem(const std::string& path)
{
    return path.size() < PATH_MAX;
}

// A long path as the folder its last piece is relative to (held in folder)
// and that piece, short enough for one call. False, with errno set, when a
// folder on the way cannot be opened or a single name is too long.
bool splitLongPath(const std::string& path, Descriptor& folder, const char** lastPiece)
{
    std::size_t start = 0;
    while (path.size() - start >= PATH_MAX) {
        // The last "/" that leaves a piece short enough; the first piece of
        // an absolute path keeps its leading "/".
        const std::size_t cut = path.rfind('/', start + PATH_MAX - 1);
        if (cut == std::string::npos || cut <= start) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string piece = path.substr(start, cut - start);
        const int at = folder ? folder.get() : AT_FDCWD;
        Descriptor next(::openat(at, piece.c_str(), kFolderForLookup));
        if (!next)
            return false;
        folder = std::move(next);
        start = cut + 1;
    }
    *lastPiece = path.c_str() + start;
    return true;
}

}  // namespace

Descriptor openAnyLength(const std::string& path, int flags)
{
    if (fitsTheSystem(path))
        return Descriptor(::open(path.c_str(), flags));
    Descriptor folder;
    const char* lastPiece = nullptr;
    if (!splitLongPath(path, folder, &lastPiece))
        return Descriptor();
    return Descriptor(::openat(folder ? folder.get() : AT_FDCWD, lastPiece, flags));
}

bool statAnyLength(const std::string& path, struct stat& status)
{
    if (fitsTheSystem(path))
        return !path.empty() && ::stat(path.c_str(), &status) == 0;
    Descriptor folder;
    const char* lastPiece = nullptr;
    return splitLongPath(path, folder, &lastPiece) &&
           ::fstatat(folder ? folder.get() : AT_FDCWD, lastPiece, &status, 0) == 0;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
