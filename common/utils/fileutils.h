#pragma once

#include <cstddef>
#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <utils/export.h>
#include <utils/ustring.h>

namespace orvel {
namespace utils {

// ---------------------------------------------------------------------------
// Paths: lexical operations only, no file-system access. "/" is the only
// separator; a backslash is an ordinary character.
// ---------------------------------------------------------------------------

// Lexical normal form: repeated "/" collapsed, "." components dropped, ".."
// removes the component before it when there is one (and is dropped right
// after the root: "/.." is "/"), a leading ".." of a relative path is kept,
// a trailing "/" is dropped except for "/" itself. Non-empty when p is: a
// relative path that reduces to nothing gives ".".
LUMBREL_API orvel_ustring FixPathString(const orvel_ustring& p);

// a and b joined by exactly one "/" (a's trailing and b's leading "/" are
// not doubled); an empty a or b gives the other alone.
LUMBREL_API orvel_ustring AppendToPath(const orvel_ustring& a, const orvel_ustring& b);

// p up to its last "/": "a/b/c" gives "a/b", "/c" gives "/", "c" gives "".
LUMBREL_API orvel_ustring GetFileDirectory(const orvel_ustring& p);

// The component after the last "/" ("" when p ends with "/"); with
// withExtension false, the part of it before its last ".".
LUMBREL_API orvel_ustring GetFileName(const orvel_ustring& p, bool withExtension);

// 0 when a and b name the same path lexically: both are normalised and made
// absolute against the current folder. Links are not resolved. Otherwise the
// sign orders the two normal forms.
LUMBREL_API int ComparePath(const orvel_ustring& a, const orvel_ustring& b);

// ---------------------------------------------------------------------------
// Files and folders. Tests on an empty path are false, except that
// IsDirectory and MakeDirectory take an empty path as the current folder.
// ---------------------------------------------------------------------------

LUMBREL_API bool FileExists(const orvel_ustring& p);
// True for a regular file (links followed).
LUMBREL_API bool IsFile(const orvel_ustring& p);
// True for a folder (links followed).
LUMBREL_API bool IsDirectory(const orvel_ustring& p);

// Creates p and its missing parents (mode 0777 before the umask). True when
// p is a folder afterwards, also when it existed already.
LUMBREL_API bool MakeDirectory(const orvel_ustring& p);

// Appends to list every regular file at any depth below dir (recurse must be
// true; false lists dir's own files only), as AppendToPath(dir, relative
// path). Names are visited in byte order, so the listing is stable. Links to
// folders are not followed, links to files are listed. False when dir cannot
// be read; unreadable sub-folders are skipped. Each folder is opened
// relative to its parent, so files below paths longer than the system takes
// are listed too.
LUMBREL_API bool GetDirectoryContents(const orvel_ustring& dir, std::list<orvel_ustring>& list, bool recurse);

// GetDirectoryContents(dir, list, true), but false also when any folder below
// dir cannot be opened or read; every file that can be reached is listed all
// the same.
LUMBREL_API bool GetDirectoryTree(const orvel_ustring& dir, std::list<orvel_ustring>& list);

// The first folder a listing could not open or read, and the errno why.
struct UnreadFolder {
    orvel_ustring path;
    int error = 0;
};

// GetDirectoryTree, telling in *firstUnread (when not null) the first
// folder that made it false.
LUMBREL_API bool GetDirectoryTree(const orvel_ustring& dir, std::list<orvel_ustring>& list,
                                  UnreadFolder* firstUnread);
// GetDirectoryTree, appending to *unread (when not null) every folder that
// made it false, in the order they were met.
LUMBREL_API bool GetDirectoryTree(const orvel_ustring& dir, std::list<orvel_ustring>& list,
                                  std::vector<UnreadFolder>* unread);

// stat() of p into st; true on success.
LUMBREL_API bool FileStatus(const orvel_ustring& p, struct stat& st);

// fopen() of p with mode ("rb", "wb", ...); null on failure. Close with fclose.
LUMBREL_API std::FILE* OpenFile(const orvel_ustring& p, const char* mode);

// p as the byte string the operating system takes.
LUMBREL_API std::string FileSystemRepresentation(const orvel_ustring& p);

// The whole file in a new array (free with delete[]) and its length in size
// (set to 0 first); null when the file cannot be read. An empty file gives a
// non-null array of length 0.
LUMBREL_API unsigned char* ReadFileToBuffer(const orvel_ustring& p, std::size_t* size);

// Writes size bytes (possibly none) to p, replacing it; true when all were
// written and the file closed cleanly.
LUMBREL_API bool WriteBufferToFile(const void* data, std::size_t size, const orvel_ustring& p);

}  // namespace utils
}  // namespace orvel
