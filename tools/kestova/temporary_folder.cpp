/*
 * Makes a uniquely named folder on construction and removes its tree on destruction; an empty
 * path_ records that creation failed and leaves the destructor nothing to do.
 */
#include "temporary_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace kestova {

TemporaryFolder::TemporaryFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kestova-scratch-XXXXXX";
    // mkdtemp writes the final name over the X's, so it gets a writable, zero-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) != nullptr)
        path_ = name.data();
}

TemporaryFolder::~TemporaryFolder()
{
    if (path_.empty())
        return;
    // Taking an error code keeps remove_all from throwing file system errors out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace kestova
