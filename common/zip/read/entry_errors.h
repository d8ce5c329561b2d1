#pragma once

#include <zip/format/central_directory.h>
#include <zip/zip.h>

namespace orvel {
namespace zip {
namespace detail {

// Why an entry's data could not be opened, which EntryReader::open tells
// only as UNZ_BADZIPFILE: encryption, a method we do not read, or else an
// entry that contradicts itself.
ErrorCode refusalCode(const EntryRecord& entry);

// Why reading an entry's data failed, when writing it out did not: from the
// result of the reader that gave up (minizip's or zlib's code).
ErrorCode readFailureCode(int result);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
