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

// Calls read(to, left, got) for the room left after got bytes, until room
// bytes or the end of the file: the count read, or -1 on an error.
template <typename Read>
long long readUntilFull(unsigned char* data, std::size_t room, Read read)
{
    std::size_t got = 0;
    while (got < room) {
        const ssize_t count = read(data + got, room - got, got);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        got += static_cast<std::size_t>(count);
    }
    return static_cast<long long>(got);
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

bool truncateAt(int descriptor, off_t size)
{
    int result;
    do
        result = ::ftruncate(descriptor, size);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

long long readUpTo(int descriptor, unsigned char* data, std::size_t room)
{
    return readUntilFull(data, room, [descriptor](unsigned char* to, std::size_t left, std::size_t) {
        return ::read(descriptor, to, left);
    });
}

long long readUpToAt(int descriptor, unsigned char* data, std::size_t room, std::uint64_t offset)
{
    return readUntilFull(data, room,
                         [descriptor, offset](unsigned char* to, std::size_t left, std::size_t got) {
                             return ::pread(descriptor, to, left, static_cast<off_t>(offset + got));
                         });
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
