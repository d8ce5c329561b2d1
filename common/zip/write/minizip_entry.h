#pragma once

#include <sys/stat.h>

#include <ctime>

#include <minizip/zip.h>

namespace orvel {
namespace zip {
namespace detail {

// The six calendar fields of an entry's date from a modification time, in
// local time (full year, month from 0).
void fillEntryDate(time_t modificationTime, tm_zip* date);

// The ends of what an MS-DOS date and time can hold (seconds in steps of 2).
// minizip packs any other year into a date readers refuse or misread.
constexpr tm_zip kEarliestEntryDate = {0, 0, 0, 1, 0, 1980};     // 1980-01-01 00:00:00
constexpr tm_zip kLatestEntryDate = {58, 59, 23, 31, 11, 2107};  // 2107-12-31 23:59:58

// An entry's date for a file modified at modificationTime: its local time,
// clamped to the MS-DOS range as other zip writers clamp it. A time too far
// out for the calendar lies past the end on its side.
inline tm_zip entryDateOf(time_t modificationTime)
{
    struct tm local;
    if (localtime_r(&modificationTime, &local) == nullptr)
        return modificationTime < 0 ? kEarliestEntryDate : kLatestEntryDate;
    const long year = local.tm_year + 1900L;
    if (year < 1980)
        return kEarliestEntryDate;
    if (year > 2107)
        return kLatestEntryDate;
    tm_zip date;
    date.tm_sec = static_cast<uInt>(local.tm_sec > 59 ? 59 : local.tm_sec);  // a leap second
    date.tm_min = static_cast<uInt>(local.tm_min);
    date.tm_hour = static_cast<uInt>(local.tm_hour);
    date.tm_mday = static_cast<uInt>(local.tm_mday);
    date.tm_mon = static_cast<uInt>(local.tm_mon);
    date.tm_year = static_cast<uInt>(year);
    return date;
}

// Opens a new deflated entry with the writer's fixed settings: no extra
// fields, no comment, raw deflate (window bits -15, memory level 8, default
// strategy), no password. Returns minizip's result (0 when the entry is open).
int openDeflatedEntry(zipFile archive, const char* entryName, const zip_fileinfo& info, int level);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
