#pragma once

#include <cstdint>

namespace orvel {
namespace zip {
namespace detail {

// Entries up to this many bytes are compressed and inflated in one
// libdeflate call, with the whole entry in memory (its data and its
// compressed form: at most twice this, plus libdeflate's own state of at
// most a few MB), which keeps the library's memory well under 32 MB. Past
// about a megabyte, one call gains nothing more over zlib's streaming, so
// larger entries keep it.
constexpr std::uint64_t kWholeEntryLimit = std::uint64_t{8} << 20;

}  // namespace detail
}  // namespace zip
}  // namespace orvel
