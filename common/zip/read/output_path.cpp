// Whether an output path fits the limits of the file system.
#include <zip/read/output_path.h>

#include <climits>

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

}  // namespace detail
}  // namespace zip
}  // namespace orvel
