#pragma once

#include <string>

namespace kestova {

// "kestova 19.3.252": the version of the library the tool runs with, read
// from its what(1) string.
std::string versionText();

}  // namespace kestova
