#pragma once

#include <sys/types.h>

#include <string>

#include <zip/io/descriptor.h>

namespace orvel {
namespace zip {
namespace detail {

// Creates a new, uniquely named file (".kestova-" and six characters) in
// the open folder folder, for data that is to replace a file there once
// complete by a rename in the same folder. mode is given to openat, so the
// umask applies. Returns its descriptor (open for reading and
// writing, closed on exec) and sets
// *temporaryName to the new file's name; on a failure, no descriptor, with
// errno set.
Descriptor createTemporaryIn(int folder, std::string* temporaryName, mode_t mode = 0600);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
