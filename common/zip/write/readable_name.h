#pragma once

#include <cstdint>

#include <utils/ustring.h>

namespace orvel {
namespace zip {
namespace detail {

// Whether an entry named name, holding length bytes of data, is one the
// reader gives back as it was stored. Not so for an empty name; one with a
// zero byte (the name would end there); one that the reader refuses for
// leading outside the destination (see staysInsideDestination), after its
// leading "/" are dropped as the reader drops them; a file's name that
// names the destination itself ("/", ".", "a/.."); and a folder's name
// (ending with "/") with data, which no reader writes anywhere.
bool readsBackAsStored(const utils::orvel_ustring& name, std::uint64_t length);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
