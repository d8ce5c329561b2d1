// Reading a gzip source: a regular file to its length, a stream to its end.
#include <zip/gzip/gzip_source.h>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zip/status/failure.h>

namespace orvel {
namespace zip {
namespace detail {

bool GzipSource::open(const orvel_ustring& path, Error* why)
{
    descriptor_.reset(::open(path.utf8().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status;
    if (!descriptor_ || ::fstat(descriptor_.get(), &status) != 0) {
        *why = systemFailure(errno, ErrorCode::ReadFailed, path);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        *why = systemFailure(EISDIR, ErrorCode::NotRegularFile, path);
        return false;
    }
    const int flags = ::fcntl(descriptor_.get(), F_GETFL);
    if (flags == -1 || ::fcntl(descriptor_.get(), F_SETFL, flags & ~O_NONBLOCK) == -1) {
        *why = systemFailure(errno, ErrorCode::ReadFailed, path);
        return false;
    }
    regular_ = S_ISREG(status.st_mode);
    left_ = regular_ ? static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0)) : 0;
    size_ = left_;
    if (regular_ && left_ == 0) {
        *why = failure(ErrorCode::NotGzipData, path);
        return false;
    }
    return true;
}

long long GzipSource::read(unsigned char* data, std::size_t room)
{
    if (regular_) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left_, room));
        if (readUpTo(descriptor_.get(), data, wanted) != static_cast<long long>(wanted))
            return -1;
        left_ -= wanted;
        return static_cast<long long>(wanted);
    }
    // One read, through interruptions: the decoder takes what a stream
    // has so far, so a writer that keeps its end open after the member
    // is not waited for.
    ssize_t got;
    do
        got = ::read(descriptor_.get(), data, room);
    while (got < 0 && errno == EINTR);
    if (got == 0)
        streamEnded_ = true;
    return got;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
