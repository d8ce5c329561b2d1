#pragma once

#include <cstddef>
#include <string>

#include <utils/fileutils.h>
#include <utils/ustring.h>
#include <zip/format/entry_names.h>

namespace orvel {
namespace zip {
namespace detail {

// An entry's stored name as a path below the destination: its leading "/"
// characters dropped, as other readers extract absolute names ("/a/b.txt"
// gives "a/b.txt"; "/" gives "", the destination itself).
inline utils::orvel_ustring relativeToDestination(utils::orvel_ustring storedName)
{
    constexpr utils::orvel_ustring::unit_type kSlash = '/';
    std::size_t start = 0;
    while (start < storedName.length() && storedName[start] == kSlash)
        ++start;
    if (start == 0)
        return storedName;
    return storedName.substr(start);
}

// True when a relative name keeps its output path inside any destination
// folder: its ".." components never climb above its start ("a/../b.txt" is
// fine, "a/../../b.txt" is not). The check is lexical.
inline bool staysInsideDestination(const utils::orvel_ustring& relativeName)
{
    constexpr utils::orvel_ustring::unit_type kSlash = '/';
    if (relativeName.empty())
        return true;
    if (relativeName[0] == kSlash)
        return false;
    return !climbsAboveStart(utils::FixPathString(relativeName));
}

// True when the file system can hold path: no component longer than a
// file name may be, and the whole within the system's path limit.
bool fitsFileSystem(const std::string& path);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
