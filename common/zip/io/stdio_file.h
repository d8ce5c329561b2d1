#pragma once

// The utility layer's FILE owner, under the names the library's internals
// use.
#include <utils/stdio_file.h>

namespace orvel {
namespace zip {
namespace detail {

using utils::closeFile;
using utils::StdioFile;

}  // namespace detail
}  // namespace zip
}  // namespace orvel
