// New files beside the files they are to replace.
#include <zip/detail/temporary_file.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace orvel {
namespace zip {
namespace detail {

int createTemporaryBeside(const std::string& path, std::string* temporaryPath)
{
    const std::string::size_type slash = path.rfind('/');
    std::string pattern = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    pattern += ".kestova-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp and FD_CLOEXEC rather than mkostemp, which older macOS lacks.
    const int descriptor = ::mkstemp(name.data());
    if (descriptor < 0)
        return -1;
    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    temporaryPath->assign(name.data());
    return descriptor;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
