#pragma once

// Looks at what extraction left on disk: every path below a folder, and the
// mode and times of one path.

#include <cstddef>
#include <ctime>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kestova_test {

// Every path below root, relative to it, sorted; folders end with "/".
// Links are listed, not followed.
std::vector<std::string> listTree(const std::string& root);

// The paths below folder (as listTree gives them) other than those
// expected: what a write left behind beside its output.
std::vector<std::string> leftovers(const std::string& folder, const std::vector<std::string>& expected);

// Removes path and everything below it; a missing path is fine.
void removeTree(const std::string& path);

// Permission, set-id and sticky bits of path (0 when it cannot be read).
mode_t permissionBits(const std::string& path);

// Gives folder a default access list of the owner's, the group's and
// others' permissions alone (each 0 to 7): new files and folders in it then
// take their mode from that list instead of the umask. False when the file
// system keeps no access lists.
bool setDefaultAccessList(const std::string& folder, unsigned owner, unsigned group, unsigned other);

// Modification and access times in whole seconds (0 when unreadable).
std::time_t modificationTime(const std::string& path);
std::time_t accessTime(const std::string& path);

// Sets both times of path to when.
void setFileTime(const std::string& path, std::time_t when);

// A local time as the system's mktime gives it (month from 1).
std::time_t localTime(int year, int month, int day, int hour, int minute, int second);

// Makes below root a chain of folders, levels deep, each named by nameLength
// bytes and holding one small file; returns each file's path relative to
// root with its text. Built relative to each folder's descriptor, so that
// the chain may go past the longest path the system opens in one call.
std::vector<std::pair<std::string, std::string>> makeDeepTree(const std::string& root, int levels,
                                                              std::size_t nameLength);

}  // namespace kestova_test
