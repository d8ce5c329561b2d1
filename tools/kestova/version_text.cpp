/*
 * Cuts the version out of the library's identification string, from the end of the marker to the
 * line feed, or gives plain "kestova" when the marker is absent.
 */
#include "version_text.h"

#include <zip/version.h>

namespace kestova {

std::string versionText()
{
    // "@(#)PROGRAM:Kestova  PROJECT:kestova-<version>\n"
    const std::string marked(reinterpret_cast<const char*>(KestovaVersionString));
    const std::string marker = "PROJECT:kestova-";
    const std::size_t start = marked.find(marker);
    if (start == std::string::npos)
        return "kestova";
    const std::size_t versionStart = start + marker.size();
    // Without a line feed the length comes out larger than what is left, and substr then takes the
    // rest of the string.
    return "kestova " + marked.substr(versionStart, marked.find_first_of("\n", versionStart) - versionStart);
}

}  // namespace kestova
