#pragma once

#include <cstdint>
#include <vector>

#include <zip/zip.h>

namespace orvel {
namespace zip {
namespace detail {

// ExtractGzippedBuffer's work, on data[0..length) with length above 0 and
// every pointer set: whether there is a result (the bytes decoded so far,
// in *out), and the whole truth in *why (None when the first member was
// decoded to its end). False, with *out empty, when zlib has no memory.
bool decodeGzipBuffer(const unsigned char* data, std::uint64_t length, std::vector<unsigned char>* out,
                      Error* why);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
