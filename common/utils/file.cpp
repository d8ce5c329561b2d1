#include <utils/fileutils.h>
#include <utils/stdio_file.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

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

// What name is in the folder open at folderDescriptor; the type from readdir() saves
// a stat() call per entry on most file systems.
EntryKind kindOf(int folderDescriptor, const char* name, unsigned char type)
{
    struct stat st;
    switch (type) {
        case DT_REG:
            return EntryKind::File;
        case DT_DIR:
            return EntryKind::Folder;
        case DT_LNK:
            // Links to files are listed; links to folders are not followed.
            return ::fstatat(folderDescriptor, name, &st, 0) == 0 && S_ISREG(st.st_mode) ? EntryKind::File
                                                                                         : EntryKind::Other;
        case DT_UNKNOWN:
            if (::fstatat(folderDescriptor, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return EntryKind::Other;
            if (S_ISDIR(st.st_mode))
                return EntryKind::Folder;
            if (S_ISLNK(st.st_mode) && ::fstatat(folderDescriptor, name, &st, 0) != 0)
                return EntryKind::Other;
            return S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
        default:
            return EntryKind::Other;
    }
}

// The sub-folder name of the folder open at folderDescriptor, opened relative to it,
// so that no path longer than the system takes is ever resolved.
DirHandle openSubFolder(int folderDescriptor, const char* name)
{
    const int descriptor = ::openat(folderDescriptor, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    DIR* dir = ::fdopendir(descriptor);
    if (dir == nullptr) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
    }
    return DirHandle(dir);
}

// A sub-folder that is gone, or no longer a folder, by the time it is opened
// holds nothing that was left out.
bool vanished(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

struct Listing {
    std::list<orvel_ustring>& list;
    bool recurse;
    bool everyFolderRead;
    std::vector<UnreadFolder>* unread;  // null when the caller does not ask
};

// Notes a folder that could not be opened or read.
void noteUnread(Listing& listing, const orvel_ustring& folder, int error)
{
    if (listing.unread != nullptr)
        listing.unread->push_back(UnreadFolder{folder, error});
    listing.everyFolderRead = false;
}

// Lists the folder dir, named folderPath by the caller, into the listing;
// each listed path costs one conversion of its own name only.
void listFolder(DIR* dir, const orvel_ustring& folderPath, Listing& listing)
{
    struct Child {
        std::string name;
        unsigned char type;
        bool operator<(const Child& other) const { return name < other.name; }
    };
    std::vector<Child> children;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0)
                noteUnread(listing, folderPath, errno);
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        children.push_back({entry->d_name, entry->d_type});
    }
    std::sort(children.begin(), children.end());

    const int folderDescriptor = ::dirfd(dir);
    for (const Child& child : children) {
        const EntryKind kind = kindOf(folderDescriptor, child.name.c_str(), child.type);
        if (kind == EntryKind::File) {
            listing.list.push_back(AppendToPath(folderPath, orvel_ustring(child.name)));
        } else if (kind == EntryKind::Folder && listing.recurse) {
            const DirHandle subFolder = openSubFolder(folderDescriptor, child.name.c_str());
            const int openError = errno;
            const orvel_ustring subPath = AppendToPath(folderPath, orvel_ustring(child.name));
            if (subFolder)
                listFolder(subFolder.get(), subPath, listing);
            else if (!vanished(openError))
                noteUnread(listing, subPath, openError);
        }
    }
}

// False when dir itself cannot be opened.
bool listTree(const orvel_ustring& dir, Listing& listing)
{
    const DirHandle root(::opendir(folderBytes(dir).c_str()));
    if (!root) {
        noteUnread(listing, dir, errno);
        return false;
    }
    listFolder(root.get(), dir, listing);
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
    Listing listing{list, recurse, true, nullptr};
    return listTree(dir, listing);
}

bool GetDirectoryTree(const orvel_ustring& dir, std::list<orvel_ustring>& list)
{
    return GetDirectoryTree(dir, list, static_cast<std::vector<UnreadFolder>*>(nullptr));
}

bool GetDirectoryTree(const orvel_ustring& dir, std::list<orvel_ustring>& list, UnreadFolder* firstUnread)
{
    std::vector<UnreadFolder> unread;
    const bool everyFolderRead = GetDirectoryTree(dir, list, &unread);
    if (!unread.empty() && firstUnread != nullptr)
        *firstUnread = unread.front();
    return everyFolderRead;
}

bool GetDirectoryTree(const orvel_ustring& dir, std::list<orvel_ustring>& list,
                      std::vector<UnreadFolder>* unread)
{
    Listing listing{list, true, true, unread};
    return listTree(dir, listing) && listing.everyFolderRead;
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
