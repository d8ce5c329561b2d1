// Where a path leads, even where no file is yet.
#include <zip/write/archive_place.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include <unistd.h>

#include <zip/io/folder_descriptors.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// The links a path is followed through before it is taken to lead nowhere,
// as the kernel's own limit (SYMLOOP_MAX on Linux).
constexpr int kMostLinks = 40;

struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};

}  // namespace

std::string placeOf(const std::string& path)
{
    const PathInFolder split = splitAtLastSlash(path);
    const std::unique_ptr<char, FreeDeleter> resolved(
        ::realpath(split.folder.empty() ? "." : split.folder.c_str(), nullptr));
    if (!resolved)
        return std::string();
    return joinedPath(resolved.get(), split.name);
}

bool leadsTo(const std::string& path, const std::string& place)
{
    std::string current = path;
    std::vector<char> target(PATH_MAX);
    for (int link = 0; link <= kMostLinks; ++link) {
        const std::string here = placeOf(current);
        if (here.empty())
            return false;
        if (here == place)
            return true;
        const ssize_t length = ::readlink(here.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) == target.size())
            return false;
        const std::string next(target.data(), static_cast<std::size_t>(length));
        current = next[0] == '/' ? next : joinedPath(splitAtLastSlash(here).folder, next);
    }
    return false;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
