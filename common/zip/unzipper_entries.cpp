// UnZipper: the listing of an archive's entries.
#include <zip/zip.h>

namespace orvel {
namespace zip {

std::vector<EntryInfo> UnZipper::Entries() const
{
    std::vector<EntryInfo> entries;
    VisitEntries([&entries](const EntryInfo& entry) {
        entries.push_back(entry);
        return true;
    });
    return entries;
}

bool UnZipper::VisitEntries(const std::function<bool(const EntryInfo&)>& /*visit*/) const
{
    return true;
}

}  // namespace zip
}  // namespace orvel
