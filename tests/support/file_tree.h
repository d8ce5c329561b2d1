#pragma once

// Looks at what extraction left on disk: every path below a folder, and the
// mode and times of one path.

#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestova_test {

// Every path below root, relative to it, sorted; folders end with "/".
// Links are listed, not followed.
std::vector<std::string> listTree(const std::string& root);

// Removes path and everything below it; a missing path is fine.
void removeTree(const std::string& path);

// Permission, set-id and sticky bits of path (0 when it cannot be read).
mode_t permissionBits(const std::string& path);

// Modification and access times in whole seconds (0 when unreadable).
std::time_t modificationTime(const std::string& path);
std::time_t accessTime(const std::string& path);

// Sets both times of path to when.
void setFileTime(const std::string& path, std::time_t when);

// A local time as the system's mktime gives it (month from 1).
std::time_t localTime(int year, int month, int day, int hour, int minute, int second);

}  // namespace kestova_test
