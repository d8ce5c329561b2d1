#include "standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

namespace kestova {
namespace {

using orvel::utils::orvel_ustring;
using orvel::zip::Error;
using orvel::zip::ErrorCode;

constexpr std::size_t kPiece = std::size_t{1} << 20;

// Closes a descriptor on every way out.
struct Descriptor {
    int value;
    ~Descriptor()
    {
        if (value >= 0)
            ::close(value);
    }
};

Error systemError(ErrorCode code, const std::string& path)
{
    return Error{code, errno, orvel_ustring(path)};
}

bool writeAll(const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

bool namesStandardStream(const std::string& path)
{
    return path == "-";
}

std::string standardInputPath()
{
    return "/dev/stdin";
}

Error copyToStandardOutput(const std::string& path, const CommandProgress& progress)
{
    const Descriptor input{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (input.value < 0)
        return systemError(ErrorCode::ReadFailed, path);
    const std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kPiece]);
    if (!buffer)
        return Error{ErrorCode::OutOfMemory, ENOMEM, orvel_ustring()};
    for (;;) {
        if (progress.cancelRequested())
            return Error{ErrorCode::Cancelled, 0, orvel_ustring()};
        const ssize_t got = ::read(input.value, buffer.get(), kPiece);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return systemError(ErrorCode::ReadFailed, path);
        if (got == 0)
            return Error();
        if (!writeAll(buffer.get(), static_cast<std::size_t>(got))) {
            const bool full = errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
            return systemError(full ? ErrorCode::DiskFull : ErrorCode::WriteFailed, "standard output");
        }
    }
}

}  // namespace kestova
