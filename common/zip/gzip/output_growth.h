#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel {
namespace zip {
namespace detail {

// How the array a buffer is decoded into grows. Its size is a matter of
// speed alone, since the bytes decoded do not depend on how the output is
// cut into windows: capacity is reserved for the length the trailer claims
// (untouched until decoded into), small claims the input makes believable
// are decoded in one window, and capacity doubles when it runs out, so
// input that inflates a thousand times over is not copied a thousand
// times. What is zero-filled ahead of the decoder is bounded by the input
// and by what has been decoded, never by the claim alone.

// A trailer's claim is believed up to this many times the input before the
// decoder has shown that the output is real; past that, the first window is
// the claim cut down by whole steps of the same factor, and each window
// libdeflate fills is grown by it again (at most to the claim). Data that
// really inflates less than 32 times over (text, logs, executables: 2 to 10
// times) is decoded in one call to its claimed length. A hostile claim costs
// at most 32 times the input before any output is proven, and after that at
// most 32 times the output really decoded. Data that really inflates
// further has about a thirty-first of its output decoded twice, which costs
// less than the fresh pages the output fills.
constexpr std::uint64_t kUnprovenExpansion = 32;

// Reserving the claimed length spares the copies and fresh pages of repeated
// growth; untouched capacity costs no memory until the decoder writes it.
void reserveHint(std::uint64_t claimed, std::vector<unsigned char>* out);

// The size the zlib loop's output starts at, for an input length bytes long
// whose trailer claims claimed (0: no claim), in an array held bytes long:
// one and a half times the input, or a small believable claim and one byte
// more (so that the decoder reaches the trailer without asking for room it
// will not use). A reused array is decoded into as it stands: its elements
// need no zero-filling, and only the rest is grown.
std::size_t firstOutputSize(std::uint64_t length, std::uint64_t claimed, std::size_t held);

// Grows the output the zlib loop has filled to produced bytes by at least
// step (half the input), filling the capacity there is before asking for
// more.
void growOutput(std::size_t produced, std::size_t step, std::vector<unsigned char>* out);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
