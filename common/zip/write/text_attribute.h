#pragma once

#include <cstddef>

namespace orvel {
namespace zip {
namespace detail {

// True when zlib, deflating data at level (raw deflate, memory level 8,
// the default strategy), would classify it as text: the attribute minizip
// writes into an entry's header. Level 0 never classifies.
bool deflateMarksAsText(const unsigned char* data, std::size_t count, int level);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
