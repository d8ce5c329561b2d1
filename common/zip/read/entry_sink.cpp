// Passing extracted entry data on to a descriptor, a stream or a buffer.
#include <zip/read/entry_sink.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <zip/io/descriptor.h>

namespace orvel {
namespace zip {
namespace detail {

bool DescriptorSink::write(const unsigned char* data, std::size_t count)
{
    return writeAll(descriptor_, data, count);
}

bool StreamSink::write(const unsigned char* data, std::size_t count)
{
    // A 20000-byte window goes out as 8192, 8192 and 3616 bytes, and a failure stops the pieces
    // after it.
    for (std::size_t done = 0; done < count; done += kReadChunk) {
        const std::size_t piece = std::min(kReadChunk, count - done);
        stream_->write(reinterpret_cast<const char*>(data + done), static_cast<std::streamsize>(piece));
        if (stream_->fail())
            return false;
    }
    return true;
}

bool BufferSink::write(const unsigned char* data, std::size_t count)
{
    // An empty vector's data() may be null, which memcpy must not get even for no bytes.
    if (count == 0)
        return true;
    // Subtracting avoids the overflow that filled_ + count could have; an oversized write is
    // refused before anything is copied.
    if (count > buffer_->size() - filled_)
        return false;
    unsigned char* const to = buffer_->data() + filled_;
    if (data != to)  // not produced in place
        std::memcpy(to, data, count);
    filled_ += count;
    return true;
}

unsigned char* BufferSink::area(std::size_t* size)
{
    *size = buffer_->size() - filled_;
    // Null from a full buffer sends the reader to its own window, where inflate still has room to
    // reach the stream's end.
    return *size > 0 ? buffer_->data() + filled_ : nullptr;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
