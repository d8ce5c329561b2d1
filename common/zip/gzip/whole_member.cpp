// Decoding a whole gzip buffer in one libdeflate call.
#include <zip/gzip/whole_member.h>

#include <algorithm>
#include <cstddef>
#include <new>

#include <libdeflate.h>

#include <zip/gzip/member_frame.h>
#include <zip/gzip/output_growth.h>
#include <zip/io/libdeflate_codec.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// The first window for a claimed length: the claim itself when the input
// makes it believable, otherwise the claim cut by whole steps of
// kUnprovenExpansion until believable. Memory the array already holds is
// used as it stands.
std::uint64_t firstWindow(std::uint64_t length, std::uint64_t claimed, std::size_t held)
{
    const std::uint64_t believable = std::max<std::uint64_t>(length * kUnprovenExpansion, held);
    std::uint64_t window = claimed;
    while (window > believable)
        window /= kUnprovenExpansion;
    return std::max(window, std::min<std::uint64_t>(claimed, held));
}

}  // namespace

bool inflateWholeMember(const unsigned char* data, std::uint64_t length, std::uint64_t claimed,
                        std::vector<unsigned char>* out)
{
    // claimedLength has already refused claims that deflate cannot reach
    // from this input; an empty member gains nothing here.
    if (claimed == 0 || length < kSmallestMember || length > SIZE_MAX || claimed > out->max_size())
        return false;
    // No output is sized for a claim that libdeflate would refuse at once.
    if (!suitsWholeDecode(data, static_cast<std::size_t>(length)))
        return false;
    const Decompressor decompressor(libdeflate_alloc_decompressor());
    if (!decompressor)
        return false;

    const std::size_t oldSize = out->size();
    // The same reservation the zlib loop makes, so a fallback finds the
    // array as it would have; capacity costs nothing until written.
    reserveHint(claimed + 1, out);
    std::uint64_t window = firstWindow(length, claimed, oldSize);
    for (;;) {
        const std::size_t size = static_cast<std::size_t>(window);
        // A reused array long enough is decoded into as it stands; otherwise
        // only the part beyond its length is zero-filled.
        if (out->size() < size) {
            try {
                out->resize(size);
            } catch (const std::bad_alloc&) {
                break;
            }
        }
        // Asking for the bytes consumed lets input follow the member: it is
        // ignored, as zlib ignores it.
        std::size_t consumed = 0;
        std::size_t produced = 0;
        const libdeflate_result result =
            libdeflate_gzip_decompress_ex(decompressor.get(), data, static_cast<std::size_t>(length),
                                          out->data(), size, &consumed, &produced);
        if (result == LIBDEFLATE_SUCCESS && produced == claimed) {
            out->resize(size);
            return true;
        }
        // Only a window the member's data really ran past earns a larger
        // one; anything else is the zlib loop's to decode.
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE || window == claimed)
            break;
        window = std::min(claimed, window * kUnprovenExpansion);
    }
    out->resize(oldSize);
    return false;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
