#pragma once

// minizip called directly, as the control for what the reader gives: the
// library reads most entries through minizip and must give the results
// minizip alone gives, so tests read the same archive with it and compare.

#include <cstdint>
#include <string>
#include <vector>

#include <minizip/unzip.h>

#include "support/test_support.h"

namespace kestova_test {

// What reading an archive's first entry through minizip gives: the result
// the reader reports for it, the bytes delivered, what the UnZipper
// destructor prints for the close, and the entry's stored size.
struct MinizipReading {
    int result = UNZ_OK;
    Bytes bytes;
    std::string printed;
    std::uint64_t storedSize = 0;
};

// Reads the first entry in 8 KiB pieces from its start, checks it as the
// reader checks (CRC-32 and length: UNZ_CRCERROR for a mismatch, else
// minizip's own error), then closes it as the destructor closes it.
MinizipReading readFirstEntryInPieces(const std::string& archive);

// The names of an open archive's entries, in stored order.
std::vector<std::string> entryNames(unzFile handle);
// The bytes of one entry; fails the current test when it cannot be read or
// its CRC does not match.
Bytes readEntry(unzFile handle, const std::string& name);

}  // namespace kestova_test
