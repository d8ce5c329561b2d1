#pragma once

#include <memory>

#include <zip/read/decoders/entry_decoder.h>

namespace orvel {
namespace zip {
namespace detail {

// A raw inflate stream, as minizip sets one up for deflated entries;
// check ready() (null only when there is no memory for it).
std::unique_ptr<StreamDecoder> makeDeflateDecoder();

}  // namespace detail
}  // namespace zip
}  // namespace orvel
