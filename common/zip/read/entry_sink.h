#pragma once

#include <cstddef>
#include <ostream>
#include <vector>

namespace orvel {
namespace zip {
namespace detail {

// The pieces in which entry data reaches a stream.
constexpr std::size_t kReadChunk = 8192;

// Where an entry's data goes, in order, as it is read.
class EntrySink {
public:
    virtual ~EntrySink() = default;

    // Passes count bytes on; false when the write fails.
    virtual bool write(const unsigned char* data, std::size_t count) = 0;

    // Memory in which the next bytes may be produced in place, and its size
    // in *size; null when the sink has none (data then comes through a
    // window of the reader's and write copies it).
    virtual unsigned char* area(std::size_t* size)
    {
        *size = 0;
        return nullptr;
    }
};

// A descriptor, written straight from the caller's memory (a stdio buffer
// would only add a copy of every byte).
class DescriptorSink : public EntrySink {
public:
    explicit DescriptorSink(int descriptor) : descriptor_(descriptor) {}
    bool write(const unsigned char* data, std::size_t count) override;

private:
    int descriptor_;
};

// A stream, written with its unformatted write in pieces of kReadChunk;
// a write fails once the stream reports failbit or badbit.
class StreamSink : public EntrySink {
public:
    explicit StreamSink(std::ostream* stream) : stream_(stream) {}
    bool write(const unsigned char* data, std::size_t count) override;

private:
    std::ostream* stream_;
};

// A buffer already sized to the entry: filled from its start, in place
// where the reader can produce the bytes there.
class BufferSink : public EntrySink {
public:
    explicit BufferSink(std::vector<unsigned char>* buffer) : buffer_(buffer) {}
    bool write(const unsigned char* data, std::size_t count) override;
    unsigned char* area(std::size_t* size) override;

private:
    std::vector<unsigned char>* buffer_;
    std::size_t filled_ = 0;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
