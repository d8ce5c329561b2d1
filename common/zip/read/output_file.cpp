// Creating extracted files without writing through links.
#include <zip/read/output_file.h>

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

constexpr mode_t kCreationMode = 0666;  // before the umask, as fopen makes files

}  // namespace

bool OutputFile::create(const std::string& path)
{
    abandon();
    path_ = path;
    temporaryPath_.clear();
    // O_EXCL with O_CREAT never follows a link at the name.
    descriptor_.reset(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kCreationMode));
    if (!descriptor_ && errno == EEXIST)
        descriptor_ = createTemporaryBeside(path, &temporaryPath_);
    return static_cast<bool>(descriptor_);
}

bool OutputFile::finish(mode_t mode, std::time_t time)
{
    if (!descriptor_)
        return false;
    // On the descriptor, so that neither the umask nor a link interferes;
    // their results are not used, as a file whose mode or times cannot be
    // set is still the entry.
    (void)::fchmod(descriptor_.get(), mode);
    const struct timespec times[2] = {{time, 0}, {time, 0}};
    (void)::futimens(descriptor_.get(), times);
    const bool closed = descriptor_.close();
    if (temporaryPath_.empty())
        return closed;
    const bool placed = closed && ::rename(temporaryPath_.c_str(), path_.c_str()) == 0;
    if (!placed)
        ::unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
    return placed;
}

void OutputFile::abandon()
{
    if (!descriptor_)
        return;
    descriptor_.reset();
    if (!temporaryPath_.empty())
        ::unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
