// Whole reads and writes on file descriptors.
#include <zip/io/descriptor.h>

#include <cerrno>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// Calls write(from, left, done) for what is left after done bytes, until
// all count bytes are written; false on an error.
template <typename Write>
bool writeWhole(const unsigned char* data, std::size_t count, Write write)
{
    for (std::size_t done = 0; done < count;) {
        const ssize_t written = write(data + done, count - done, done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

bool writeAll(int descriptor, const unsigned char* data, std::size_t count)
{
    return writeWhole(data, count, [descriptor](const unsigned char* from, std::size_t left, std::size_t) {
        return ::write(descriptor, from, left);
    });
}

bool writeAllAt(int descriptor, const unsigned char* data, std::size_t count, off_t offset)
{
    return writeWhole(data, count,
                      [descriptor, offset](const unsigned char* from, std::size_t left, std::size_t done) {
                          return ::pwrite(descriptor, from, left, offset + static_cast<off_t>(done));
                      });
}

long long readUpTo(int descriptor, unsigned char* data, std::size_t room)
{
    std::size_t got = 0;
    while (got < room) {
        const ssize_t read = ::read(descriptor, data + got, room - got);
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return -1;
        if (read == 0)
            break;
        got += static_cast<std::size_t>(read);
    }
    return static_cast<long long>(got);
}

long long readUpToAt(int descriptor, unsigned char* data, std::size_t room, std::uint64_t offset)
{
    std::size_t got = 0;
    while (got < room) {
        const ssize_t read = ::pread(descriptor, data + got, room - got, static_cast<off_t>(offset + got));
        if (read < 0 && errno == EINTR)
            continue;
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
