/*
 * Builds the lines of the listing as strings and leaves the printing to the caller. Header, entry
 * rows and totals pass through one row function with one format, which keeps their columns
 * aligned. The small formatters turn an entry's mode, time and sizes into the text of a cell.
 */
#include "listing_format.h"

#include <sys/stat.h>

#include <cstdio>

#include "terminal_text.h"

namespace kestova {
namespace {

// Size, compressed size, ratio, date, mode, then the name.
const char* const rowFormat = "%12s %12s %6s  %-16s  %-10s  %s";

// The widths in the format are minimums: a longer value pushes the rest of its row to the right
// and is not cut. The name comes last, so its length moves no other column.
std::string row(const std::string& size, const std::string& compressed, const std::string& ratio,
                const std::string& date, const std::string& mode, const std::string& name)
{
    // The first call writes nothing and only measures, because a name can be of any length.
    const int length = std::snprintf(nullptr, 0, rowFormat, size.c_str(), compressed.c_str(), ratio.c_str(),
                                     date.c_str(), mode.c_str(), name.c_str());
    // One more byte for the terminating NUL that snprintf writes; it is dropped again below.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(&text[0], text.size(), rowFormat, size.c_str(), compressed.c_str(), ratio.c_str(),
                  date.c_str(), mode.c_str(), name.c_str());
    text.pop_back();
    return text;
}

}  // namespace

std::string formatMode(std::uint32_t mode, bool isFolder)
{
    if (mode == 0)
        return isFolder ? "d" : "-";
    std::string text(10, '-');
    if (S_ISDIR(mode) || isFolder)
        text[0] = 'd';
    else if (S_ISLNK(mode))
        text[0] = 'l';
    const char letters[] = "rwxrwxrwx";
    // Bit 0 tests 0400 and fills position 1, bit 8 tests 0001 and fills position 9. Mode 0644 thus
    // gives "-rw-r--r--".
    for (int bit = 0; bit < 9; ++bit) {
        if (mode & (0400u >> bit))
            text[static_cast<std::size_t>(bit) + 1] = letters[bit];
    }
    return text;
}

std::string formatDate(std::time_t time)
{
    struct tm local = {};
    if (localtime_r(&time, &local) == nullptr)
        return "?";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

std::string formatRatio(std::uint64_t size, std::uint64_t compressedSize)
{
    // An empty entry would otherwise divide by zero.
    if (size == 0)
        return "0%";
    // 200 bytes stored as 74 give 63%; 200 stored as 250 give -25%.
    const double saved = 100.0 * (1.0 - static_cast<double>(compressedSize) / static_cast<double>(size));
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%", saved);
    return text;
}

std::string listingHeader()
{
    return row("Size", "Compressed", "Ratio", "Date", "Mode", "Name");
}

std::string listingRow(const orvel::zip::EntryInfo& entry)
{
    return row(std::to_string(entry.size), std::to_string(entry.compressedSize),
               formatRatio(entry.size, entry.compressedSize), formatDate(entry.modified),
               formatMode(entry.mode, entry.isFolder), escapedForTerminal(entry.name.utf8()));
}

std::string listingTotals(std::uint64_t size, std::uint64_t compressedSize, std::uint64_t entries)
{
    // The ratio comes from the summed sizes, so large entries weigh more than small ones; it is
    // not the mean of the rows. Date and mode stay blank, and the count takes the name's column.
    return row(std::to_string(size), std::to_string(compressedSize), formatRatio(size, compressedSize), "",
               "", std::to_string(entries) + (entries == 1 ? " entry" : " entries"));
}

}  // namespace kestova
