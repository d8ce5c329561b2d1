// Inflating large entries straight from the archive's file.
#include <zip/detail/entry_inflater.h>

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// Compressed data is read in pieces as large as the largest window, so that
// most inflate calls fill a whole window: zlib copies the end of every
// call's output into its history, and 16 KiB of input per call makes that
// copy and the call overhead a large part of the work.
constexpr std::size_t kInputPiece = 256 * 1024;

// A raw inflate stream, as minizip sets one up for deflated entries.
class RawInflateStream {
public:
    RawInflateStream() { ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
    ~RawInflateStream()
    {
        if (ready_)
            inflateEnd(&stream_);
    }
    RawInflateStream(const RawInflateStream&) = delete;
    RawInflateStream& operator=(const RawInflateStream&) = delete;

    bool ready() const { return ready_; }
    z_stream& get() { return stream_; }

private:
    z_stream stream_ = {};
    bool ready_ = false;
};

}  // namespace

InflateOutcome inflateEntryData(BufferedFile* file, std::uint64_t dataStart, const unz_file_info& info,
                                unsigned char* window, unsigned windowSize, Destination* destination,
                                std::uint64_t* delivered)
{
    std::unique_ptr<unsigned char[]> input(new (std::nothrow) unsigned char[kInputPiece]);
    RawInflateStream inflater;
    if (!input || !inflater.ready())
        return InflateOutcome::kNotDone;
    z_stream& stream = inflater.get();

    std::uint64_t nextRead = dataStart;
    std::uint64_t unread = info.compressed_size;
    std::uint64_t decoded = 0;
    for (;;) {
        stream.next_out = window;
        stream.avail_out = windowSize;
        int status = Z_OK;
        while (status == Z_OK && stream.avail_out > 0) {
            if (stream.avail_in == 0 && unread > 0) {
                const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kInputPiece, unread));
                // minizip fails a short read or not depending on where its
                // own reads fall: leave it to minizip.
                if (readBufferedFileAt(file, input.get(), wanted, nextRead) != static_cast<long long>(wanted))
                    return InflateOutcome::kNotDone;
                nextRead += wanted;
                unread -= wanted;
                stream.next_in = input.get();
                stream.avail_in = static_cast<uInt>(wanted);
            }
            // Z_BUF_ERROR when the compressed data ends before the stream does.
            status = inflate(&stream, Z_NO_FLUSH);
        }
        if (status != Z_OK && status != Z_STREAM_END)
            return InflateOutcome::kNotDone;
        const std::size_t filled = windowSize - stream.avail_out;
        decoded += filled;
        if (decoded > info.uncompressed_size)
            return InflateOutcome::kNotDone;  // minizip stops at the stored size
        if (status == Z_STREAM_END) {
            DataCheck whole = destination->check;
            whole.add(window, filled);
            if (!whole.matches(info))
                return InflateOutcome::kNotDone;
            destination->check = whole;
            return destination->send(window, filled) ? InflateOutcome::kDone : InflateOutcome::kWriteFailed;
        }
        if (!destination->deliver(window, filled))
            return InflateOutcome::kWriteFailed;
        *delivered = decoded;
    }
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
