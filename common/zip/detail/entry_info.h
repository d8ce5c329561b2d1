#pragma once

#include <sys/stat.h>

#include <minizip/zip.h>

namespace orvel {
namespace zip {
namespace detail {

// The six calendar fields of an entry's date from a modification time, in
// local time (full year, month from 0).
void fillEntryDate(time_t modificationTime, tm_zip* date);

// Opens a new deflated entry with the writer's fixed settings: no extra
// fields, no comment, raw deflate (window bits -15, memory level 8, default
// strategy), no password. Returns minizip's result (0 when the entry is open).
int openDeflatedEntry(zipFile archive, const char* entryName, const zip_fileinfo& info, int level);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
