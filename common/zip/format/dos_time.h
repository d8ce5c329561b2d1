#pragma once

#include <cstdint>
#include <ctime>

#include <minizip/unzip.h>
#include <minizip/zip.h>

namespace orvel {
namespace zip {
namespace detail {

// The calendar fields of an MS-DOS date and time (date in the high half),
// as minizip fills an entry's tmu_date: full year, month from 0.
inline tm_unz calendarOf(std::uint32_t dosDateTime)
{
    const std::uint32_t date = dosDateTime >> 16;
    tm_unz fields;
    fields.tm_mday = date & 0x1F;
    fields.tm_mon = ((date & 0x1E0) >> 5) - 1;
    fields.tm_year = ((date & 0xFE00) >> 9) + 1980;
    fields.tm_hour = (dosDateTime & 0xF800) >> 11;
    fields.tm_min = (dosDateTime & 0x7E0) >> 5;
    fields.tm_sec = 2 * (dosDateTime & 0x1F);
    return fields;
}

// The calendar fields as a time in the local time zone.
inline std::time_t localTimeOf(const tm_unz& date)
{
    struct tm local = {};
    local.tm_sec = static_cast<int>(date.tm_sec);
    local.tm_min = static_cast<int>(date.tm_min);
    local.tm_hour = static_cast<int>(date.tm_hour);
    local.tm_mday = static_cast<int>(date.tm_mday);
    local.tm_mon = static_cast<int>(date.tm_mon);
    const int year = static_cast<int>(date.tm_year);
    local.tm_year = year > 1900 ? year - 1900 : year;
    local.tm_isdst = -1;  // the date is local time; let mktime find its offset
    return std::mktime(&local);
}

// Entries' dates as local times, the last one remembered: mktime reads the
// time zone file on every call, and neighbouring entries often share a date.
class LocalTimes {
public:
    std::time_t of(std::uint32_t dosDateTime)
    {
        if (!known_ || dosDateTime != lastDosDateTime_) {
            lastLocalTime_ = localTimeOf(calendarOf(dosDateTime));
            lastDosDateTime_ = dosDateTime;
            known_ = true;
        }
        return lastLocalTime_;
    }

private:
    bool known_ = false;
    std::uint32_t lastDosDateTime_ = 0;
    std::time_t lastLocalTime_ = 0;
};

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

}  // namespace detail
}  // namespace zip
}  // namespace orvel
