// Reading a gzip member's header and trailer.
#include <zip/gzip/member_frame.h>

#include <algorithm>

#include <zlib.h>

#include <zip/format/bounds.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

constexpr unsigned char kHeaderCrcFlag = 0x02;

// True when the first bytes of the input (count of them, at least one) are
// those a gzip member starts with: its magic number and deflate's method.
// Input that starts otherwise is no gzip data; input that starts so and
// does not decode is damaged or cut short.
bool startsAsGzip(const unsigned char* data, std::size_t count)
{
    static const unsigned char kStart[] = {0x1F, 0x8B, Z_DEFLATED};
    return std::equal(data, data + std::min(count, sizeof kStart), kStart);
}

}  // namespace

std::uint64_t trailerClaim(const unsigned char* isize, std::uint64_t length)
{
    const std::uint64_t claimed =
        static_cast<std::uint64_t>(isize[0]) | (static_cast<std::uint64_t>(isize[1]) << 8) |
        (static_cast<std::uint64_t>(isize[2]) << 16) | (static_cast<std::uint64_t>(isize[3]) << 24);
    // No deflate stream inflates further than kDeflateMostExpansion times
    // over; a claim beyond that is not believed.
    return claimed <= length * kDeflateMostExpansion ? claimed : 0;
}

std::uint64_t claimedLength(const unsigned char* data, std::uint64_t length)
{
    constexpr std::uint64_t kTrailerSize = 8;
    if (length <= kTrailerSize)
        return 0;
    return trailerClaim(data + length - 4, length);
}

bool suitsWholeDecode(const unsigned char* start, std::size_t count)
{
    return count >= 4 && start[0] == 0x1F && start[1] == 0x8B && start[2] == Z_DEFLATED &&
           (start[3] & kHeaderCrcFlag) == 0;
}

ErrorCode codeForStop(int result, const unsigned char* start, std::size_t count)
{
    if (result == Z_MEM_ERROR)
        return ErrorCode::OutOfMemory;
    return startsAsGzip(start, count) ? ErrorCode::DamagedData : ErrorCode::NotGzipData;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
