/*
 * Reads and prepares the disk state that tests compare. The listing walks a tree recursively and
 * sorts the result, and the check for leftovers filters that listing by exact name. The mode and
 * time readers each make one stat call and turn failure into 0, while the time setter throws. The
 * deep tree is built through folder descriptors instead of paths, so its length is not bound by
 * the path limit.
 */
#include "support/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kestova_test {

namespace {

// Appends what lies below root/relative, each folder before its contents. A folder that cannot be
// opened adds nothing more, so a missing root gives an empty list.
void listInto(const std::string& root, const std::string& relative, std::vector<std::string>& out)
{
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    // The names are collected and the folder closed before any recursion, so that one descriptor
    // is open at a time however deep the tree.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string child = relative.empty() ? name : relative + "/" + name;
        struct stat st;
        // lstat sees a link itself, so a link to a folder is listed without a slash and never
        // entered, which also rules out loops.
        if (::lstat((root + "/" + child).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            out.push_back(child + "/");
            listInto(root, child, out);
        } else {
            out.push_back(child);
        }
    }
}

}  // namespace

std::vector<std::string> listTree(const std::string& root)
{
    std::vector<std::string> out;
    listInto(root, "", out);
    // readdir promises no order; sorting makes lists comparable between runs.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> leftovers(const std::string& folder, const std::vector<std::string>& expected)
{
    std::vector<std::string> extra;
    for (const std::string& path : listTree(folder)) {
        bool known = false;
        // The match is exact, so an expected folder needs its slash: "sub" does not cover "sub/".
        for (const std::string& name : expected)
            known = known || path == name;
        if (!known)
            extra.push_back(path);
    }
    return extra;
}

void removeTree(const std::string& path)
{
    // FTW_DEPTH hands over a folder after its contents, when remove can succeed, and FTW_PHYS
    // removes links without following them. A failed remove returns nonzero, which ends the walk.
    const auto removeOne = [](const char* each, const struct stat*, int, struct FTW*) {
        return ::remove(each);
    };
    ::nftw(path.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
}

mode_t permissionBits(const std::string& path)
{
    struct stat st;
    // stat follows links, so a link reports its target's mode.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool setDefaultAccessList(const std::string& folder, unsigned owner, unsigned group, unsigned other)
{
    // The list as the kernel takes it: a version word, then per entry a
    // 16-bit tag, 16-bit permissions and a 32-bit id (unused for these
    // three tags), all little-endian.
    std::vector<unsigned char> list;
    // Appends the lowest byte first: put(0x04, 2) adds 04 00. The whole list comes to 4 + 3 * 8 =
    // 28 bytes.
    const auto put = [&list](unsigned long value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            list.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    put(2, 4);                                                                    // version
    const unsigned entries[][2] = {{0x01, owner}, {0x04, group}, {0x20, other}};  // owner, group, other
    for (const auto& entry : entries) {
        put(entry[0], 2);
        put(entry[1], 2);
        put(0xffffffffUL, 4);
    }
    return ::setxattr(folder.c_str(), "system.posix_acl_default", list.data(), list.size(), 0) == 0;
}

std::time_t modificationTime(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

std::time_t accessTime(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_atime : 0;
}

void setFileTime(const std::string& path, std::time_t when)
{
    struct utimbuf times;
    times.actime = when;
    times.modtime = when;
    if (::utime(path.c_str(), &times) != 0)
        throw std::runtime_error("cannot set the times of " + path);
}

std::time_t localTime(int year, int month, int day, int hour, int minute, int second)
{
    struct tm local = {};
    // struct tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime work out whether summer time applies on that date.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// The first failure ends the chain, and the files written so far are returned, so a result shorter
// than levels shows an incomplete tree. An existing folder of the same name counts as a failure
// too.
std::vector<std::pair<std::string, std::string>> makeDeepTree(const std::string& root, int levels,
                                                              std::size_t nameLength)
{
    std::vector<std::pair<std::string, std::string>> files;
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string relative;
    for (int level = 0; level < levels && folder >= 0; ++level) {
        const std::string fileName = "file" + std::to_string(level) + ".txt";
        const std::string text = "level " + std::to_string(level);
        const int file = ::openat(folder, fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool written =
            file >= 0 && ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (file >= 0)
            ::close(file);
        if (!written)
            break;
        files.emplace_back(relative + fileName, text);
        // One letter repeated, by level modulo 26: with nameLength 3 the third file is
        // "aaa/bbb/file2.txt". The last level also makes a folder, which stays empty.
        const std::string folderName(nameLength, static_cast<char>('a' + level % 26));
        const int next = ::mkdirat(folder, folderName.c_str(), 0755) == 0
                             ? ::openat(folder, folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : -1;
        ::close(folder);
        // The new folder was opened relative to the old one, which could be closed only after
        // that. A -1 here ends the loop.
        folder = next;
        relative += folderName + "/";
    }
    if (folder >= 0)
        ::close(folder);
    return files;
}

}  // namespace kestova_test
