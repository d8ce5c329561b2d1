// The last extracted file's folder, kept for the next file in it.
#include <zip/io/kept_folder.h>

#include <sys/stat.h>

#include <utility>

namespace orvel {
namespace zip {
namespace detail {

namespace {

constexpr mode_t kModeBits = 07777;

}  // namespace

Descriptor KeptFolder::take(const std::string& relative)
{
    if (folder_ && relative == relative_)
        return std::move(folder_);
    forget();
    relative_ = relative;
    return Descriptor();
}

void KeptFolder::keep(Descriptor folder)
{
    folder_ = std::move(folder);
}

void KeptFolder::forget()
{
    folder_.reset();
    newFileModeKnown_ = false;
}

bool KeptFolder::newFileHasMode(int newFile, mode_t mode)
{
    if (!newFileModeKnown_) {
        struct stat status;
        if (::fstat(newFile, &status) != 0)
            return false;
        newFileMode_ = status.st_mode & kModeBits;
        newFileModeKnown_ = true;
    }
    return newFileMode_ == mode;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
