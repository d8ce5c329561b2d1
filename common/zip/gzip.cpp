// Gzip inflation from memory and from files.
#include <zip/zip.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include <zlib.h>

#include <utils/fileutils.h>

namespace orvel {
namespace zip {

namespace {

// 15 window bits plus 16: the gzip wrapper only, no zlib or raw streams.
constexpr int kGzipWindowBits = 15 + 16;

// zlib counts input and output in 32-bit units.
constexpr std::uint64_t kMaxZlibCount = UINT_MAX;

// Owns a z_stream set up for inflation. The destructor releases it on paths
// that leave early (an allocation failure while the output grows); end()
// releases it on the ordinary path and reports whether zlib agreed.
class InflateStream {
public:
    InflateStream() { std::memset(&stream_, 0, sizeof stream_); }
    ~InflateStream()
    {
        if (initialised_)
            inflateEnd(&stream_);
    }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    bool init(int windowBits)
    {
        initialised_ = inflateInit2(&stream_, windowBits) == Z_OK;
        return initialised_;
    }

    bool end()
    {
        initialised_ = false;
        return inflateEnd(&stream_) == Z_OK;
    }

    z_stream* get() { return &stream_; }

private:
    z_stream stream_;
    bool initialised_ = false;
};

}  // namespace

bool ExtractGzippedBuffer(const unsigned char* data, std::uint64_t length, std::vector<unsigned char>* out)
{
    if (length == 0 || data == nullptr || out == nullptr)
        return false;

    InflateStream inflater;
    if (!inflater.init(kGzipWindowBits)) {
        out->clear();
        return false;
    }
    z_stream* stream = inflater.get();

    // The output starts at one and a half times the input and grows by at
    // least half the input whenever the decoder fills it. Growing by the
    // current size when that is larger keeps highly compressed input from
    // being decoded through thousands of small windows; the bytes decoded do
    // not depend on how the output is cut into windows.
    const std::size_t step = static_cast<std::size_t>(length >> 1);
    out->resize(static_cast<std::size_t>(length) + step);

    const unsigned char* input = data;
    std::uint64_t inputLeft = length;
    std::size_t produced = 0;
    int result = Z_OK;
    do {
        if (stream->avail_in == 0 && inputLeft > 0) {
            const std::uint64_t piece = std::min(inputLeft, kMaxZlibCount);
            stream->next_in = const_cast<Bytef*>(input);
            stream->avail_in = static_cast<uInt>(piece);
            input += piece;
            inputLeft -= piece;
        }
        if (produced == out->size() && step > 0)
            out->resize(produced + std::max(step, produced));
        const std::size_t room = out->size() - produced;
        stream->next_out = out->data() + produced;
        stream->avail_out = static_cast<uInt>(std::min<std::uint64_t>(room, kMaxZlibCount));
        const uInt offered = stream->avail_out;
        result = inflate(stream, Z_SYNC_FLUSH);
        produced += offered - stream->avail_out;
    } while (result == Z_OK);

    // Whatever stopped the decoder (the end of the first member, damaged or
    // truncated data, a header that is not gzip), the bytes decoded so far
    // are the result.
    if (!inflater.end()) {
        out->clear();
        return false;
    }
    out->resize(produced);
    return true;
}

bool ExtractGzippedFile(const orvel_ustring& source, const orvel_ustring& destination)
{
    std::size_t size = 0;
    const std::unique_ptr<unsigned char[]> compressed(utils::ReadFileToBuffer(source, &size));
    if (!compressed)
        return false;

    std::vector<unsigned char> decoded;
    if (!ExtractGzippedBuffer(compressed.get(), size, &decoded))
        return false;
    return utils::WriteBufferToFile(decoded.data(), decoded.size(), destination);
}

}  // namespace zip
}  // namespace orvel
