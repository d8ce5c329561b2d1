#pragma once

// The table that kestova list prints: one row per entry, a header and a
// line of totals, in columns of fixed width so that rows can be printed as
// the entries are read.

#include <cstdint>
#include <ctime>
#include <string>

#include <zip/zip.h>

namespace kestova {

// "drwxr-xr-x", "-rw-r--r--", "lrwxrwxrwx"; "-" alone when the archive
// stores no Unix mode (folders: "d").
std::string formatMode(std::uint32_t mode, bool isFolder);
// "2024-05-01 13:45", local time.
std::string formatDate(std::time_t time);
// The share saved by compression, "63%"; "0%" for an empty entry, negative
// when the entry grew.
std::string formatRatio(std::uint64_t size, std::uint64_t compressedSize);

std::string listingHeader();
// The name is escaped (see escapedForTerminal): a row is always one line.
std::string listingRow(const orvel::zip::EntryInfo& entry);
std::string listingTotals(std::uint64_t size, std::uint64_t compressedSize, std::uint64_t entries);

}  // namespace kestova
