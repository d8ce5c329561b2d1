#pragma once

#include <cstddef>
#include <cstdint>

#include <zip/zip.h>

namespace orvel {
namespace zip {
namespace detail {

// What a gzip member's first and last bytes tell before it is decoded.

// 15 window bits plus 16: the gzip wrapper only, no zlib or raw streams.
constexpr int kGzipWindowBits = 15 + 16;

// The fixed part of a gzip header and the trailer.
constexpr std::uint64_t kSmallestMember = 10 + 8;

// A lone gzip member ends with its decoded length (modulo 4 GiB). It is only
// a hint, used to size the output up front: trailing data or a second member
// makes it wrong, and then the output grows as it would have anyway. 0 when
// the claim is impossible. trailerClaim reads it from isize, the last four
// bytes of an input length bytes long; claimedLength from a whole buffer.
std::uint64_t trailerClaim(const unsigned char* isize, std::uint64_t length);
std::uint64_t claimedLength(const unsigned char* data, std::uint64_t length);

// True when the input's first count bytes open a member that libdeflate
// may decode in one call: gzip with deflate and no header check. FHCRC, a
// check value over the header, is verified by zlib and skipped by
// libdeflate; such members go to zlib so that a damaged header stays
// damaged, and anything not gzip is zlib's to tell.
bool suitsWholeDecode(const unsigned char* start, std::size_t count);

// Why zlib stopped (its result) before the end of the first member, whose
// input began with start[0..count): no gzip data at all, no memory, or
// data damaged or ended early.
ErrorCode codeForStop(int result, const unsigned char* start, std::size_t count);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
