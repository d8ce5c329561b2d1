#pragma once

#include <sys/types.h>

#include <string>

#include <zip/io/descriptor.h>

namespace orvel {
namespace zip {
namespace detail {

// Creates a new, uniquely named file (".kestova-" and six characters) in
// the folder of path, for data that is to replace path once complete by a
// rename in the same folder. mode is given to open, so the umask applies.
// Returns its descriptor (closed on exec) and sets *temporaryPath; on a
// failure, no descriptor, with errno set.
Descriptor createTemporaryBeside(const std::string& path, std::string* temporaryPath, mode_t mode = 0600);

// The same in the open folder folder: *temporaryName is the new file's name
// there.
Descriptor createTemporaryIn(int folder, std::string* temporaryName, mode_t mode = 0600);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
