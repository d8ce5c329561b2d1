// Making written files and renames survive a loss of power.
#include <zip/io/file_sync.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <zip/io/descriptor.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

int syncThroughInterruptions(int descriptor)
{
    int result;
    do
        result = ::fsync(descriptor);
    while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace

bool syncFile(int descriptor)
{
    return syncThroughInterruptions(descriptor) == 0;
}

bool syncFolder(int folder)
{
    // Opened anew for reading: the folder may be held for lookups only. A
    // folder its owner may write but not read cannot be opened to sync.
    const Descriptor opened(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened)
        return true;
    if (syncThroughInterruptions(opened.get()) == 0)
        return true;
    // File systems that cannot sync a folder say so (EINVAL, EROFS, ENOTSUP):
    // no loss; any other error (EIO, ENOSPC) is the disk failing.
    return errno == EINVAL || errno == EROFS || errno == ENOTSUP || errno == EOPNOTSUPP;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
