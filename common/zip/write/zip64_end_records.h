#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvel {
namespace zip {
namespace detail {

// Adds a ZIP64 end record and locator to the archive in the file at path
// when its end record counts 0xFFFF entries or more without them, as
// minizip 1.1 writes an archive of 65,535 entries or more; the count is
// that of the records in its central directory. True when there was
// nothing to add or the records were added.
bool addMissingZip64EndRecords(const std::string& path);

// Appends to tail a ZIP64 end record for a directory of records entries,
// directorySize bytes at directoryOffset, and the locator that points to
// it at recordOffset; offsets as the archive stores them.
void appendZip64EndRecords(std::vector<unsigned char>* tail, std::uint64_t records,
                           std::uint64_t directorySize, std::uint64_t directoryOffset,
                           std::uint64_t recordOffset);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
