// New files that replace their targets only once complete.
#include <zip/io/replacement_file.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include <zip/io/file_sync.h>
#include <zip/io/folder_descriptors.h>
#include <zip/io/temporary_file.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// Until it is given its mode, a file beside the target is its owner's alone.
constexpr mode_t kOwnerOnlyMode = 0600;

}  // namespace

bool ReplacementFile::createBeside(const std::string& target, mode_t mode)
{
    abandon();
    PathInFolder split = splitAtLastSlash(target);
    // A target such as "logs/" leaves no name to rename to and gives EISDIR; an empty one gives
    // ENOENT.
    if (target.empty() || split.name.empty()) {
        errno = target.empty() ? ENOENT : EISDIR;
        return false;
    }
    folder_ = openFolder(split.folder);
    if (!folder_)
        return false;
    name_ = std::move(split.name);
    // A filled temporaryName_ marks the file as standing beside its target; finish, remove and
    // abandon choose their steps by it.
    descriptor_ = createTemporaryIn(folder_.get(), &temporaryName_, mode);
    if (!descriptor_)
        return false;
    temporaryPath_ = joinedPath(split.folder, temporaryName_);
    return true;
}

bool ReplacementFile::createAtFreeName(Descriptor folder, const std::string& name, mode_t mode, Beside beside)
{
    // Has to come before folder_ changes, since an unfinished temporary file is removed relative
    // to the folder it was made in.
    abandon();
    if (name.empty()) {
        errno = ENOENT;
        return false;
    }
    folder_ = std::move(folder);
    name_ = name;
    // O_EXCL with O_CREAT never follows a link at the name. Readable too,
    // so that the file can be mapped for writing.
    descriptor_.reset(
        ::openat(folder_.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    // Only a taken name leads to a temporary file; after another error, such as EACCES, the call
    // fails with that errno.
    if (!descriptor_ && errno == EEXIST)
        descriptor_ = createTemporaryIn(folder_.get(), &temporaryName_,
                                        beside == Beside::AsAsked ? mode : kOwnerOnlyMode);
    return static_cast<bool>(descriptor_);
}

bool ReplacementFile::write(const unsigned char* data, std::size_t size)
{
    return writeAll(descriptor_.get(), data, size);
}

bool ReplacementFile::setModeAndTimes(mode_t mode, std::time_t time)
{
    if (!descriptor_)
        return false;
    if (::fchmod(descriptor_.get(), mode) != 0 && errno != EPERM && errno != ENOTSUP && errno != ENOSYS)
        return false;
    setTimes(time);
    return true;
}

void ReplacementFile::setTimes(std::time_t time)
{
    if (!descriptor_)
        return;
    const struct timespec times[2] = {{time, 0}, {time, 0}};
    (void)::futimens(descriptor_.get(), times);
}

bool ReplacementFile::finish(Durability durability)
{
    if (!descriptor_)
        return false;
    const bool synced = durability == Durability::Cached || syncFile(descriptor_.get());
    // The close comes first in the condition, so it is made even after a failed sync.
    const bool closed = descriptor_.close() && synced;
    bool placed = closed;
    if (!temporaryName_.empty()) {
        placed =
            closed && ::renameat(folder_.get(), temporaryName_.c_str(), folder_.get(), name_.c_str()) == 0;
        if (!placed) {
            // errno tells the caller why the file was not placed, not how
            // the removal went.
            const int why = errno;
            ::unlinkat(folder_.get(), temporaryName_.c_str(), 0);
            errno = why;
        }
        // Cleared after either outcome, so that a later abandon, the destructor's included, does
        // not unlink a name this object no longer owns.
        temporaryName_.clear();
        temporaryPath_.clear();
    }
    return placed && (durability == Durability::Cached || syncFolder(folder_.get()));
}

void ReplacementFile::remove()
{
    // An open descriptor without a temporary name shows that the entry at name_ was made here;
    // after a failed creation that entry may be someone else's and stays. The test has to precede
    // abandon, which closes the descriptor.
    if (descriptor_ && temporaryName_.empty())
        ::unlinkat(folder_.get(), name_.c_str(), 0);
    abandon();
}

Descriptor ReplacementFile::releaseFolder()
{
    // While the file is open, finish and remove still need folder_ for their rename or unlink.
    if (descriptor_)
        return Descriptor();
    return std::move(folder_);
}

// Removes nothing on an object never used or already finished, as neither has a temporary name.
// folder_ is left open for releaseFolder.
void ReplacementFile::abandon()
{
    descriptor_.reset();
    if (!temporaryName_.empty())
        ::unlinkat(folder_.get(), temporaryName_.c_str(), 0);
    temporaryName_.clear();
    temporaryPath_.clear();
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
