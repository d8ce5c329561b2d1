#include <utils/fileutils.h>
#include <utils/stdio_file.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace orvel {
namespace utils {

namespace {

// An empty path stands for the current folder where a folder is expected.
std::string folderBytes(const orvel_ustring& p)
{
    return p.empty() ? std::string(".") : p.utf8();
}

bool statBytes(const std::string& path, struct stat& st)
{
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool isFolderBytes(const std::string& path)
{
    struct stat st;
    return statBytes(path, st) && S_ISDIR(st.st_mode);
}

// Creates path, and its missing ancestors first when the system says its
// parent is missing: from the bottom up, so that a folder whose parent
// exists (the usual case) costs one call. True when path is a folder.
bool makeMissingFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0777) == 0)
        return true;
    if (errno == EEXIST)
        return isFolderBytes(path);
    if (errno != ENOENT)
        return false;
    const std::size_t end = path.find_last_not_of('/');
    const std::size_t slash = end == std::string::npos ? std::string::npos : path.rfind('/', end);
    if (slash == std::string::npos || slash == 0)
        return false;  // no parent to make: the root, or a name in the current folder
    if (!makeMissingFolder(path.substr(0, slash)))
        return false;
    return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && isFolderBytes(path));
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

enum class EntryKind { File, Folder, Other };

EntryKind kindOf(const std::string& path, unsigned char type)
{
    // The type from readdir() saves a stat() call per entry on most file systems.
    switch (type) {
        case DT_REG:
            return EntryKind::File;
        case DT_DIR:
            return EntryKind::Folder;
        case DT_LNK: {
            // Links to files are listed; links to folders are not followed.
            struct stat st;
            return statBytes(path, st) && S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
        }
        case DT_UNKNOWN: {
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0)
                return EntryKind::Other;
            if (S_ISDIR(st.st_mode))
                return EntryKind::Folder;
            if (S_ISLNK(st.st_mode))
                return statBytes(path, st) && S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
            return S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
        }
        default:
            return EntryKind::Other;
    }
}

// Lists one folder (given both as bytes and as the caller's string) into
// list, recursing into sub-folders when asked; each listed path costs one
// conversion of its own name only.
bool listFolder(const std::string& folder, const orvel_ustring& folderPath, std::list<orvel_ustring>& list,
                bool recurse)
{
    DirHandle dir(::opendir(folder.c_str()));
    if (!dir)
        return false;
    struct Child {
        std::string name;
        unsigned char type;
        bool operator<(const Child& other) const { return name < other.name; }
    };
    std::vector<Child> children;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        children.push_back({entry->d_name, entry->d_type});
    }
    std::sort(children.begin(), children.end());

    std::string childBytes;
    for (const Child& child : children) {
        childBytes = folder;
        if (childBytes.back() != '/')
            childBytes += '/';
        childBytes += child.name;
        const EntryKind kind = kindOf(childBytes, child.type);
        if (kind == EntryKind::File) {
            list.push_back(AppendToPath(folderPath, orvel_ustring(child.name)));
        } else if (kind == EntryKind::Folder && recurse) {
            listFolder(childBytes, AppendToPath(folderPath, orvel_ustring(child.name)), list, true);
        }
    }
    return true;
}

}  // namespace

bool FileExists(const orvel_ustring& p)
{
    struct stat st;
    return statBytes(p.utf8(), st);
}

bool IsFile(const orvel_ustring& p)
{
    struct stat st;
    return statBytes(p.utf8(), st) && S_ISREG(st.st_mode);
}

bool IsDirectory(const orvel_ustring& p)
{
    return isFolderBytes(folderBytes(p));
}

bool MakeDirectory(const orvel_ustring& p)
{
    const std::string path = folderBytes(p);
    return isFolderBytes(path) || makeMissingFolder(path);
}

bool GetDirectoryContents(const orvel_ustring& dir, std::list<orvel_ustring>& list, bool recurse)
{
    return listFolder(folderBytes(dir), dir, list, recurse);
}

bool FileStatus(const orvel_ustring& p, struct stat& st)
{
    return statBytes(p.utf8(), st);
}

std::FILE* OpenFile(const orvel_ustring& p, const char* mode)
{
    if (p.empty() || mode == nullptr)
        return nullptr;
    return std::fopen(p.utf8().c_str(), mode);
}

std::string FileSystemRepresentation(const orvel_ustring& p)
{
    return p.utf8();
}

unsigned char* ReadFileToBuffer(const orvel_ustring& p, std::size_t* size)
{
    if (size == nullptr)
        return nullptr;
    *size = 0;
    StdioFile file(OpenFile(p, "rb"));
    if (!file)
        return nullptr;
    struct stat st;
    if (::fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    const auto expected = static_cast<std::size_t>(st.st_size);
    std::unique_ptr<unsigned char[]> data(new unsigned char[expected > 0 ? expected : 1]);
    const std::size_t got = std::fread(data.get(), 1, expected, file.get());
    if (got != expected || std::ferror(file.get()))
        return nullptr;
    *size = got;
    return data.release();
}

bool WriteBufferToFile(const void* data, std::size_t size, const orvel_ustring& p)
{
    if (data == nullptr && size > 0)
        return false;
    StdioFile file(OpenFile(p, "wb"));
    if (!file)
        return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file.get()) == size;
    const bool closed = closeFile(file);
    return written && closed;
}

}  // namespace utils
}  // namespace orvel
