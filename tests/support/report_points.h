#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <zip/zip.h>

namespace kestova_test {

// Where in an entry's reports a callback misbehaves.
enum class Point { EntryStart, MidData, EndReport };

// The index of the report at point among those of the entry named entry
// (reports.size() when there are none).
std::size_t reportAt(const std::vector<orvel::zip::Progress>& reports, const std::string& entry, Point point);

}  // namespace kestova_test
