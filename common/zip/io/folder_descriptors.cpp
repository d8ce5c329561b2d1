// Folders reached one component at a time, never through a link.
#include <zip/io/folder_descriptors.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

namespace orvel {
namespace zip {
namespace detail {

namespace {

constexpr mode_t kFolderMode = 0777;

// O_NOFOLLOW fails on a link at name instead of opening where it points.
Descriptor openComponent(int folder, const std::string& name)
{
    return Descriptor(::openat(folder, name.c_str(), kFolderForLookup | O_NOFOLLOW));
}

// name in folder, made when missing. Another process may make it between
// the two steps: then it is opened the same careful way.
Descriptor openOrMakeComponent(int folder, const std::string& name)
{
    Descriptor opened = openComponent(folder, name);
    if (opened || errno != ENOENT)
        return opened;
    if (::mkdirat(folder, name.c_str(), kFolderMode) != 0 && errno != EEXIST)
        return Descriptor();
    return openComponent(folder, name);
}

// The folder at relative below top in one call where the system can
// promise the walk's rules itself (Linux 5.6 on): no link on the way and
// nothing outside top. No descriptor otherwise, missing folders included,
// and the walk decides.
Descriptor openWholePathBeneath(int top, const std::string& relative)
{
#if defined(__linux__) && defined(SYS_openat2)
    struct open_how how = {};
    how.flags = kFolderForLookup;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return Descriptor(static_cast<int>(::syscall(SYS_openat2, top, relative.c_str(), &how, sizeof how)));
#else
    (void)top;
    (void)relative;
    return Descriptor();
#endif
}

}  // namespace

PathInFolder splitAtLastSlash(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return {std::string(), path};
    return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

std::string joinedPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

Descriptor openFolder(const std::string& path)
{
    return Descriptor(::open(path.empty() ? "." : path.c_str(), kFolderForLookup));
}

Descriptor openOrMakeFolderBelow(int top, const std::string& relative)
{
    if (!relative.empty()) {
        Descriptor whole = openWholePathBeneath(top, relative);
        if (whole)
            return whole;
    }
    Descriptor folder(::openat(top, ".", kFolderForLookup));
    std::string::size_type start = 0;
    while (folder && start < relative.size()) {
        std::string::size_type end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string name = relative.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            errno = EINVAL;
            return Descriptor();
        }
        folder = openOrMakeComponent(folder.get(), name);
    }
    return folder;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
