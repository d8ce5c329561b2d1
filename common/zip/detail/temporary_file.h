#pragma once

#include <string>

namespace orvel {
namespace zip {
namespace detail {

// Creates a new, uniquely named file in the folder of path (readable and
// writable by the owner only), for data that is to replace path once
// complete by a rename in the same folder. Returns its descriptor (closed
// on exec) and sets *temporaryPath, or -1.
int createTemporaryBeside(const std::string& path, std::string* temporaryPath);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
