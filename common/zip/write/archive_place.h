#pragma once

#include <string>

namespace orvel {
namespace zip {
namespace detail {

// Where a file of path's name is, or would be: its folder resolved through
// every link (realpath), its last component as given. Empty when the folder
// cannot be resolved.
std::string placeOf(const std::string& path);

// True when path is at place, or is a link (or a chain of them, up to the
// system's usual limit) that leads there, whether or not a file is there
// yet. place is a result of placeOf.
bool leadsTo(const std::string& path, const std::string& place);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
