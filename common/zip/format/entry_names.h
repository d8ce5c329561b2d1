#pragma once

#include <utils/ustring.h>

namespace orvel {
namespace zip {
namespace detail {

// True when a relative path in normal form climbs above its start: a normal
// form keeps exactly the ".." components that climb, and keeps them at its
// start. No stored entry name may do that, and none is extracted so.
inline bool climbsAboveStart(const utils::orvel_ustring& normal)
{
    constexpr utils::orvel_ustring::unit_type kSlash = '/';
    constexpr utils::orvel_ustring::unit_type kDot = '.';
    return normal.length() >= 2 && normal[0] == kDot && normal[1] == kDot &&
           (normal.length() == 2 || normal[2] == kSlash);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
