#pragma once

#include <cstdint>

namespace orvel {
namespace zip {
namespace detail {

// The largest entry size that fits the 32-bit size fields of an archive
// without ZIP64 records; 0xFFFFFFFF itself marks a ZIP64 size.
constexpr std::uint64_t kMaxEntrySize = 0xFFFFFFFEu;

}  // namespace detail
}  // namespace zip
}  // namespace orvel
