#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel {
namespace zip {
namespace detail {

// Below this, an output gains nothing from huge pages.
constexpr std::size_t kHugePageOutput = std::size_t{4} << 20;

// The transparent huge page of x86-64 (and of arm64 with 4 KiB pages).
constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

struct AddressRange {
    std::uintptr_t start = 0;
    std::size_t length = 0;
};

// The whole huge pages inside [start, start + length): empty when the area
// is smaller than kHugePageOutput or holds no whole huge page.
AddressRange hugePageRange(std::uintptr_t start, std::size_t length);

// Asks for huge pages under the area before anything touches it: on many
// virtual machines a fault per 4 KiB page costs more than decoding the
// page. Only a hint; the pages hold the same bytes either way.
void adviseHugePages(const void* area, std::size_t length);

// size zero bytes for a decoder to overwrite, under huge pages when large.
// std::bad_alloc passes through, as from the vector's own constructor.
std::vector<unsigned char> zeroedOutput(std::size_t size);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
