// Checks on output paths that ask the file system.
#include <zip/read/output_path.h>

#include <climits>
#include <sys/stat.h>

namespace orvel {
namespace zip {
namespace detail {

bool fitsFileSystem(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return false;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        std::string::size_type end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end - start > NAME_MAX)
            return false;
        start = end + 1;
    }
    return true;
}

bool reachedWithoutLinks(const std::string& root, const std::string& folder, std::string* lastClean)
{
    if (folder.empty() || folder == ".")
        return true;
    // Components of the last clean folder were looked at already.
    std::string::size_type start = 0;
    if (!lastClean->empty() && folder.compare(0, lastClean->size(), *lastClean) == 0) {
        if (folder.size() == lastClean->size())
            return true;
        if (folder[lastClean->size()] == '/')
            start = lastClean->size() + 1;
    }
    const std::string base = root.empty() ? std::string() : root + "/";
    while (start < folder.size()) {
        std::string::size_type end = folder.find('/', start);
        if (end == std::string::npos)
            end = folder.size();
        struct stat status;
        if (::lstat((base + folder.substr(0, end)).c_str(), &status) != 0)
            break;  // not there yet: made as a real folder
        if (S_ISLNK(status.st_mode))
            return false;
        start = end + 1;
    }
    *lastClean = folder;
    return true;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
