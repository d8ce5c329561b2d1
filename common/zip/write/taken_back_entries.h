#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvel {
namespace zip {
namespace detail {

// Rewrites the end of the archive at path, just closed by minizip, without
// the central records of the entries taken back: those that began at the
// file positions in starts, in the order they were written. Each such
// entry's data was written over by the entries after it, or cut off, so
// the records that stay describe the whole archive. True when starts is
// empty or the archive was rewritten.
bool dropTakenBackEntries(const std::string& path, const std::vector<std::uint64_t>& starts);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
