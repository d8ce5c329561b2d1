/*
 * Recognises outputs that are streams and copies a finished file into them piece by piece.
 * Standard output and named devices share one copy loop, which differs only in the descriptor and
 * the name used in errors. The loop checks for a cancel before a read, so pieces already written
 * stay written when it stops.
 */
#include "standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// Call this straight after the failed call, while errno still belongs to it. The braces evaluate
// left to right, so errno is read before the path is converted.
Error systemError(ErrorCode code, const std::string& path)
{
    return Error{code, errno, orvel_ustring(path)};
}

bool writeAll(int output, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(output, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The copy into output, named outputName in errors.
Error copyInto(const std::string& path, int output, const std::string& outputName,
               const CommandProgress& progress)
{
    const Descriptor input{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (input.value < 0)
        return systemError(ErrorCode::ReadFailed, path);
    // The nothrow form turns a failed allocation into an OutOfMemory result instead of an
    // exception.
    const std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kPiece]);
    if (!buffer)
        return Error{ErrorCode::OutOfMemory, ENOMEM, orvel_ustring()};
    for (;;) {
        if (progress.cancelRequested())
            return Error{ErrorCode::Cancelled, 0, orvel_ustring()};
        const ssize_t got = ::read(input.value, buffer.get(), kPiece);
        // An interrupted read goes back through the cancel check above, so a Ctrl-C that breaks
        // off a wait for input is seen before reading again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return systemError(ErrorCode::ReadFailed, path);
        if (got == 0)
            return Error();
        if (!writeAll(output, buffer.get(), static_cast<std::size_t>(got))) {
            // A used-up quota and a file size limit count as a full disk too; other write errors
            // become WriteFailed.
            const bool full = errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
            return systemError(full ? ErrorCode::DiskFull : ErrorCode::WriteFailed, outputName);
        }
    }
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
    // The descriptor is passed bare, not held in a Descriptor, so standard output stays open after
    // the copy.
    return copyInto(path, STDOUT_FILENO, "standard output", progress);
}

bool namesStream(const std::string& output)
{
    struct stat status;
    if (namesStandardStream(output))
        return true;
    // stat follows links, so a link to a device counts as one. A regular file, a folder or a path
    // that cannot be examined gives false.
    return ::stat(output.c_str(), &status) == 0 && (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ||
                                                    S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

Error copyToStream(const std::string& path, const std::string& output, const CommandProgress& progress)
{
    if (namesStandardStream(output))
        return copyToStandardOutput(path, progress);
    // Without O_CREAT the output must already exist, so a device that has vanished gives an error
    // rather than a new regular file. Opening a FIFO this way waits until it has a reader.
    const Descriptor stream{::open(output.c_str(), O_WRONLY | O_CLOEXEC)};
    if (stream.value < 0)
        return systemError(errno == EACCES ? ErrorCode::PermissionDenied : ErrorCode::WriteFailed, output);
    return copyInto(path, stream.value, output, progress);
}

}  // namespace kestova
