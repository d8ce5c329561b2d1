#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <zip/zip.h>
#include <zip/format/whole_entry.h>
#include <zip/write/whole_deflater.h>

namespace orvel {
namespace zip {
namespace detail {

// Takes count bytes of an entry's data; false stops the data.
using ChunkWriter = std::function<bool(const unsigned char* chunk, unsigned count)>;

// Where an entry's data comes from. The writer asks, in order, for the data
// compressed ahead, for the whole data in memory, and last for the data as
// a stream; each source answers what it can.
class EntrySource {
public:
    virtual ~EntrySource() = default;

    // The entry compressed ahead of the writer, or null.
    virtual const CompressedEntry* compressedAhead() { return nullptr; }

    // The whole data in memory, at most kWholeEntryLimit bytes, in
    // *data and *count: the source's own memory or deflater's input area.
    // False when the source cannot give it so; the data is then streamed.
    virtual bool whole(WholeDeflater* deflater, const unsigned char** data, std::size_t* count) = 0;

    // Passes all of the data to write, in order. False when the data could
    // not be read or write refused it.
    virtual bool stream(const ChunkWriter& write) = 0;

    // How many bytes the stream is to give, as far as the source knows
    // before reading them; 0 when it does not know.
    virtual std::uint64_t expectedLength() const { return 0; }

    // Why the data failed when the source itself failed (a read, a file
    // that changed); None when it did not, or when write refused the data.
    const Error& readFailure() const { return failure_; }

protected:
    Error failure_;
};

// Bytes in the caller's memory, no more than an entry holds.
class BufferSource : public EntrySource {
public:
    BufferSource(const unsigned char* data, std::uint64_t length) : data_(data), length_(length) {}

    bool whole(WholeDeflater* /*deflater*/, const unsigned char** data, std::size_t* count) override
    {
        if (length_ > kWholeEntryLimit)
            return false;
        *data = data_;
        *count = static_cast<std::size_t>(length_);
        return true;
    }

    // One write of all the bytes, as minizip would take them.
    bool stream(const ChunkWriter& write) override { return write(data_, static_cast<unsigned>(length_)); }

    std::uint64_t expectedLength() const override { return length_; }

private:
    const unsigned char* data_;
    std::uint64_t length_;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
