/*
 * Turns a place in an entry's run of reports into an index, by noting the entry's first and last
 * report in one pass and choosing from those two.
 */
#include "support/report_points.h"

#include <algorithm>

namespace kestova_test {

std::size_t reportAt(const std::vector<orvel::zip::Progress>& reports, const std::string& entry, Point point)
{
    std::size_t first = reports.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (reports[i].current.utf8() == entry) {
            first = std::min(first, i);
            last = i;
        }
    }
    if (first == reports.size())
        return first;
    switch (point) {
        case Point::EntryStart:
            return first;
        case Point::MidData:
            // First 3 and last 8 give 5.
            return (first + last) / 2;
        case Point::EndReport:
            return last;
    }
    return first;
}

}  // namespace kestova_test
