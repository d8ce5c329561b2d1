// Decoding a gzip buffer's first member into an array.
#include <zip/gzip/buffer_decoder.h>

#include <algorithm>
#include <climits>
#include <cstddef>

#include <zlib.h>

#include <zip/gzip/member_frame.h>
#include <zip/gzip/output_growth.h>
#include <zip/gzip/whole_member.h>
#include <zip/io/zlib_stream.h>
#include <zip/status/failure.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// zlib counts input and output in 32-bit units.
constexpr std::uint64_t kMaxZlibCount = UINT_MAX;

// Inflates data[0..length) into *out, which the loop grows whenever the
// decoder fills it, until zlib stops: its last result, with the bytes
// decoded in *decoded.
int inflateInto(z_stream* stream, const unsigned char* data, std::uint64_t length,
                std::vector<unsigned char>* out, std::size_t* decoded)
{
    std::size_t produced = 0;
    // Growth is by at least half the input.
    const std::size_t step = static_cast<std::size_t>(length >> 1);
    const unsigned char* input = data;
    std::uint64_t inputLeft = length;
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
            growOutput(produced, step, out);
        const std::size_t room = out->size() - produced;
        stream->next_out = out->data() + produced;
        stream->avail_out = static_cast<uInt>(std::min<std::uint64_t>(room, kMaxZlibCount));
        const uInt offered = stream->avail_out;
        result = inflate(stream, Z_SYNC_FLUSH);
        produced += offered - stream->avail_out;
    } while (result == Z_OK);
    *decoded = produced;
    return result;
}

}  // namespace

bool decodeGzipBuffer(const unsigned char* data, std::uint64_t length, std::vector<unsigned char>* out,
                      Error* why)
{
    *why = Error();
    const std::uint64_t claimed = claimedLength(data, length);
    if (inflateWholeMember(data, length, claimed, out))
        return true;

    InflateStream inflater(kGzipWindowBits);
    if (!inflater.ready()) {
        out->clear();
        *why = failure(ErrorCode::OutOfMemory);
        return false;
    }
    if (claimed > 0)
        reserveHint(claimed + 1, out);
    out->resize(firstOutputSize(length, claimed, out->size()));
    std::size_t produced = 0;
    const int result = inflateInto(inflater.get(), data, length, out, &produced);

    // Whatever stopped the decoder (the end of the first member, damaged or
    // truncated data, a header that is not gzip), the bytes decoded so far
    // are the result.
    if (!inflater.end()) {
        out->clear();
        *why = failure(ErrorCode::OutOfMemory);
        return false;
    }
    out->resize(produced);
    if (result != Z_STREAM_END)
        *why =
            failure(codeForStop(result, data, static_cast<std::size_t>(std::min<std::uint64_t>(length, 3))));
    return true;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
