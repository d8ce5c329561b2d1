// Names the reader gives back as stored.
#include <zip/write/readable_name.h>

#include <utils/fileutils.h>
#include <zip/read/output_path.h>

namespace orvel {
namespace zip {
namespace detail {

bool readsBackAsStored(const utils::orvel_ustring& name, std::uint64_t length)
{
    constexpr utils::orvel_ustring::unit_type kSlash = '/';
    constexpr utils::orvel_ustring::unit_type kDot = '.';
    const std::size_t size = name.length();
    // Must come first: with size 0, size - 1 below would wrap around and index far outside the
    // name.
    if (size == 0)
        return false;
    for (std::size_t i = 0; i < size; ++i) {
        if (name[i] == 0)
            return false;
    }
    const bool folder = name[size - 1] == kSlash;
    // "a/" with length 0 goes on to the path checks; with length 5 it fails here.
    if (folder && length > 0)
        return false;
    const utils::orvel_ustring relative = relativeToDestination(name);
    if (!staysInsideDestination(relative))
        return false;
    if (folder)
        return true;
    // Only a file gets this far. An empty normal form or a lone "." leaves it no name of its own,
    // while a form like ".a", two units long, passes.
    const utils::orvel_ustring normal = utils::FixPathString(relative);
    return !normal.empty() && !(normal.length() == 1 && normal[0] == kDot);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
