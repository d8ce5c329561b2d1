#pragma once

#include <cstdint>
#include <vector>

namespace orvel {
namespace zip {
namespace detail {

// libdeflate decodes a whole member in one call, several times faster than
// zlib's inflate. Its result is taken only when it checks out completely:
// a valid member whose CRC-32 and length match what was decoded, and whose
// length is the one the buffer's last four bytes claim. Anything else goes
// to the zlib loop, whose results for damaged, truncated and non-gzip input
// it leaves exactly as they were.
//
// True, with *out holding exactly the member's claimed bytes, when
// libdeflate decoded the first member of data[0..length) to the length
// claimed (see claimedLength). False otherwise, with *out as long as it
// was: the zlib loop then decodes into it as it would have, and overwrites
// every byte it keeps.
bool inflateWholeMember(const unsigned char* data, std::uint64_t length, std::uint64_t claimed,
                        std::vector<unsigned char>* out);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
