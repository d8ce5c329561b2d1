// Whole reads and writes on file descriptors.
#include <zip/detail/descriptor.h>

#include <cerrno>

namespace orvel {
namespace zip {
namespace detail {

// A write may take only part of the data, so the loop goes on from where it stopped. After false,
// some bytes may already have been written.
bool writeAll(int descriptor, const unsigned char* data, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(descriptor, data, count);
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too; repeating it could loop forever without progress.
        if (written <= 0)
            return false;
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// pwrite leaves the descriptor's own position alone, so offset has to advance together with data.
bool writeAllAt(int descriptor, const unsigned char* data, std::size_t count, off_t offset)
{
    while (count > 0) {
        const ssize_t written = ::pwrite(descriptor, data, count, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        count -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

// A result below room means the input ended, since short reads are repeated.
long long readUpTo(int descriptor, unsigned char* data, std::size_t room)
{
    std::size_t got = 0;
    while (got < room) {
        const ssize_t read = ::read(descriptor, data + got, room - got);
        if (read < 0 && errno == EINTR)
            continue;
        // Bytes read before the error are not reported, though the descriptor has moved past them.
        if (read < 0)
            return -1;
        if (read == 0)
            break;
        got += static_cast<std::size_t>(read);
    }
    return static_cast<long long>(got);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
