// Dates of entries written, from a file's modification time.
#include <zip/format/dos_time.h>

namespace orvel {
namespace zip {
namespace detail {

void fillEntryDate(time_t modificationTime, tm_zip* date)
{
    struct tm local;
    if (localtime_r(&modificationTime, &local) == nullptr)
        return;
    date->tm_sec = static_cast<uInt>(local.tm_sec);
    date->tm_min = static_cast<uInt>(local.tm_min);
    date->tm_hour = static_cast<uInt>(local.tm_hour);
    date->tm_mday = static_cast<uInt>(local.tm_mday);
    date->tm_mon = static_cast<uInt>(local.tm_mon);
    date->tm_year = static_cast<uInt>(local.tm_year + 1900);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
