// UnZipper: the listing of an archive's entries.
#include <zip/zip.h>

#include <utils/fileutils.h>
#include <zip/format/dos_time.h>
#include <zip/format/entry_methods.h>
#include <zip/read/entry_reader.h>
#include <zip/read/output_path.h>

namespace orvel {
namespace zip {

namespace {

constexpr unsigned kUnixModeShift = 16;

// A name that extraction refuses before anything is made.
bool staysInside(const orvel_ustring& name)
{
    return detail::staysInsideDestination(detail::relativeToDestination(name));
}

}  // namespace

std::vector<EntryInfo> UnZipper::Entries() const
{
    std::vector<EntryInfo> entries;
    if (archive_ != nullptr)
        entries.reserve(state_->directory.entries.size());
    VisitEntries([&entries](const EntryInfo& entry) {
        entries.push_back(entry);
        return true;
    });
    return entries;
}

bool UnZipper::VisitEntries(const std::function<bool(const EntryInfo&)>& visit) const
{
    if (archive_ == nullptr)
        return true;
    state_->listed = true;
    const detail::CentralDirectory& directory = state_->directory;
    const bool extractable = directory.state == detail::DirectoryState::kReadable;
    // Entries of one archive mostly share a few dates.
    detail::LocalTimes localTimes;
    EntryInfo info;
    for (std::size_t index = 0; index < directory.entries.size(); ++index) {
        const detail::EntryRecord& entry = directory.entries[index];
        if (entry.damaged)
            break;
        info.storedName = directory.name(entry);
        // As extraction takes it: up to a zero byte.
        info.name = orvel_ustring(directory.text(index).c_str());
        info.size = entry.uncompressedSize;
        info.compressedSize = entry.compressedSize;
        info.crc32 = entry.crc;
        info.method = entry.method;
        info.modified = localTimes.of(entry.dosDateTime);
        info.mode = entry.externalAttributes >> kUnixModeShift;
        info.isFolder = !info.storedName.empty() && info.storedName.back() == '/';
        info.isEncrypted = (entry.flags & detail::kFlagEncrypted) != 0;
        info.isSupported =
            extractable && !entry.inconsistent && detail::isReadableData(entry) && staysInside(info.name);
        if (!visit(info))
            return false;
    }
    return true;
}

}  // namespace zip
}  // namespace orvel
