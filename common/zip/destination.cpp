// Passing extracted entry data on to a file or a stream.
#include <zip/detail/destination.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// Writes all count bytes to descriptor; false on an error.
bool writeAll(int descriptor, const unsigned char* data, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(descriptor, data, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

bool Destination::send(const unsigned char* data, std::size_t count)
{
    if (file != nullptr)
        return writeAll(fileno(file), data, count);
    for (std::size_t done = 0; done < count; done += kReadChunk) {
        const std::size_t piece = std::min(kReadChunk, count - done);
        stream->write(reinterpret_cast<const char*>(data + done), static_cast<std::streamsize>(piece));
        if (stream->fail())
            return false;
    }
    return true;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
