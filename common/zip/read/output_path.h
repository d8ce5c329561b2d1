#pragma once

#include <string>

#include <utils/fileutils.h>
#include <utils/ustring.h>

namespace orvel {
namespace zip {
namespace detail {

// True when an entry's stored name keeps its output path inside any
// destination folder: it is not absolute and its ".." components never climb
// above its start ("a/../b.txt" is fine, "a/../../b.txt" is not). The check
// is lexical; the normal form of a relative path keeps exactly the ".."
// components that climb, at its start.
inline bool staysInsideDestination(const utils::orvel_ustring& storedName)
{
    constexpr utils::orvel_ustring::unit_type kSlash = '/';
    constexpr utils::orvel_ustring::unit_type kDot = '.';
    if (storedName.empty())
        return true;
    if (storedName[0] == kSlash)
        return false;
    const utils::orvel_ustring normal = utils::FixPathString(storedName);
    const bool climbs = normal.length() >= 2 && normal[0] == kDot && normal[1] == kDot &&
                        (normal.length() == 2 || normal[2] == kSlash);
    return !climbs;
}

// True when the file system can hold path: no component longer than a
// file name may be, and the whole within the system's path limit.
bool fitsFileSystem(const std::string& path);

// True when no folder on the way from root down to folder (relative, in
// normal form) is a symbolic link, so that nothing made there lands
// elsewhere. Folders that do not exist yet pass: they are made as real
// folders. *lastClean remembers the last folder that passed, whose
// components need no second look; pass the same string for one archive.
bool reachedWithoutLinks(const std::string& root, const std::string& folder, std::string* lastClean);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
