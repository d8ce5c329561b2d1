/*
 * Writes an archive's new content under a unique name beside it and then renames that file over
 * the archive. A caller first needs stage() to succeed, then writes to path(), then calls
 * commit(). A non-empty staged_ marks a temporary name still to be cleaned up: commit() empties it
 * after the rename, and the destructor unlinks what it names.
 */
#include "staged_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kestova {
namespace {

// Closes a descriptor on every way out.
struct Descriptor {
    int value;
    ~Descriptor()
    {
        if (value >= 0)
            ::close(value);
    }
};

bool writeAll(int descriptor, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // A write may take only part: if 600 of 1000 bytes go out, the next round sends the 400
        // from data + 600.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool copyInto(const std::string& source, int target)
{
    const Descriptor input{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
    if (input.value < 0)
        return false;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(input.value, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!writeAll(target, buffer.data(), static_cast<std::size_t>(got)))
            return false;
    }
}

// "/a.zip" gives "/", "x/a.zip" gives "x", and "a.zip" gives ".".
std::string folderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

StagedArchive::~StagedArchive()
{
    if (!staged_.empty())
        ::unlink(staged_.c_str());
}

bool StagedArchive::stage(const std::string& archive, bool append)
{
    archive_ = archive;
    std::string name = archive + ".kestova-XXXXXX";
    // mkstemp fills in the X's in place, so it needs a writable string. Sharing the archive's
    // folder keeps the later rename within one folder.
    const Descriptor staged{::mkstemp(&name[0])};
    if (staged.value < 0)
        return false;
    // Recorded before the copy starts, so that the destructor also removes a half-made copy.
    staged_ = name;
    struct stat status;
    if (append && ::stat(archive.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        return copyInto(archive, staged.value) && ::fsync(staged.value) == 0;
    // The library writes an archive it creates beside its path and puts it
    // there: this one then must not be in the way.
    return ::unlink(staged_.c_str()) == 0;
}

bool StagedArchive::commit()
{
    struct stat status;
    // With nothing at the archive's path, the staged file keeps the mode it has. The mask drops
    // the file type bits from st_mode.
    if (::stat(archive_.c_str(), &status) == 0)
        ::chmod(staged_.c_str(), status.st_mode & 07777);
    if (::rename(staged_.c_str(), archive_.c_str()) != 0)
        return false;
    staged_.clear();
    // Syncing the folder makes the rename itself durable. The archive is already replaced by now,
    // so a failure here does not change the result.
    const Descriptor folder{::open(folderOf(archive_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.value >= 0)
        ::fsync(folder.value);
    return true;
}

}  // namespace kestova
