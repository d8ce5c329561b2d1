// New files that replace their targets only once complete.
#include <zip/io/replacement_file.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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
    if (target.empty()) {
        errno = ENOENT;
        return false;
    }
    target_ = target;
    descriptor_ = createTemporaryBeside(target, &temporaryPath_, mode);
    return static_cast<bool>(descriptor_);
}

bool ReplacementFile::createAtFreeName(const std::string& target, mode_t mode)
{
    abandon();
    if (target.empty()) {
        errno = ENOENT;
        return false;
    }
    target_ = target;
    // O_EXCL with O_CREAT never follows a link at the name.
    descriptor_.reset(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!descriptor_ && errno == EEXIST)
        descriptor_ = createTemporaryBeside(target, &temporaryPath_, kOwnerOnlyMode);
    return static_cast<bool>(descriptor_);
}

bool ReplacementFile::write(const unsigned char* data, std::size_t size)
{
    return writeAll(descriptor_.get(), data, size);
}

void ReplacementFile::setModeAndTimes(mode_t mode, std::time_t time)
{
    if (!descriptor_)
        return;
    (void)::fchmod(descriptor_.get(), mode);
    const struct timespec times[2] = {{time, 0}, {time, 0}};
    (void)::futimens(descriptor_.get(), times);
}

bool ReplacementFile::finish()
{
    if (!descriptor_)
        return false;
    const bool closed = descriptor_.close();
    if (temporaryPath_.empty())
        return closed;
    const bool placed = closed && ::rename(temporaryPath_.c_str(), target_.c_str()) == 0;
    if (!placed)
        ::unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
    return placed;
}

void ReplacementFile::abandon()
{
    descriptor_.reset();
    if (!temporaryPath_.empty())
        ::unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
