#pragma once

#include <cstddef>
#include <memory>

#include <zlib.h>

#include <zip/io/zlib_stream.h>

namespace orvel {
namespace zip {
namespace detail {

// Bytes of input before a slice that prime its compressor: deflate's whole
// window, so that a slice finds every match one stream would.
constexpr std::size_t kSliceDictionarySize = 32768;

// One slice of an entry's data with room for its deflated form. The
// deflated slices of an entry, in order, make one raw deflate stream.
struct Slice {
    std::unique_ptr<unsigned char[]> memory;  // dictionary, input, output
    unsigned char* dictionary = nullptr;      // the input just before the slice
    std::size_t dictionaryLength = 0;
    unsigned char* input = nullptr;
    std::size_t length = 0;
    unsigned char* output = nullptr;
    std::size_t outputRoom = 0;

    bool last = false;             // ends the stream (Z_FINISH)
    std::size_t outputLength = 0;  // set by compressSlice
    uLong crc = 0;                 // of the input alone
    bool compressed = false;
};

// Room for the deflated form of a slice of up to sliceSize bytes, whatever
// it holds, with the flush that ends it.
std::size_t sliceOutputRoom(std::size_t sliceSize);

// A slice with room for sliceSize bytes of input; null when out of memory.
std::unique_ptr<Slice> makeSlice(std::size_t sliceSize);

// Deflates slice with stream at level, as raw deflate primed with its
// dictionary and ended with a sync flush, or with the end of the stream
// when it is the last, and takes its CRC-32. The result depends on the
// slice alone, never on what stream did before. False when zlib failed.
bool compressSlice(DeflateStream* stream, int level, Slice* slice);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
