// UnZipper: the listing of an archive's entries.
#include <zip/zip.h>

#include <utils/fileutils.h>
#include <zip/format/dos_time.h>
#include <zip/format/entry_methods.h>
#include <zip/read/entry_errors.h>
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

// Fills *info with the entry at index. localTimes keeps the last date's
// conversion: the entries of one archive mostly share a few dates.
void describe(detail::ReaderState* state, std::size_t index, detail::LocalTimes* localTimes, EntryInfo* info)
{
    const detail::CentralDirectory& directory = state->directory;
    const detail::EntryRecord entry = directory.entries[index];
    // A name that can no longer be read back is listed empty, and refused.
    const bool nameRead = state->names.read(state->file, directory, index, &info->storedName);
    if (!nameRead)
        info->storedName.clear();
    const detail::DecodedName* decoded = directory.decodedName(index);
    // As extraction takes it: up to a zero byte.
    info->name = orvel_ustring(decoded != nullptr ? decoded->text : info->storedName);
    info->size = entry.uncompressedSize;
    info->compressedSize = entry.compressedSize;
    info->crc32 = entry.crc;
    info->method = entry.method;
    info->modified = localTimes->of(entry.dosDateTime);
    info->mode = entry.externalAttributes >> kUnixModeShift;
    // As extraction tells them: a folder's data is never read.
    const std::size_t length = info->name.length();
    info->isFolder = length > 0 && info->name[length - 1] == '/';
    info->isEncrypted = (entry.flags & detail::kFlagEncrypted) != 0;
    info->isSupported = nameRead && directory.state == detail::DirectoryState::kReadable &&
                        detail::recordAllowsExtraction(entry, directory.fileSize, info->isFolder) &&
                        staysInside(info->name);
}

}  // namespace

std::vector<EntryInfo> UnZipper::Entries() const
{
    std::vector<EntryInfo> entries;
    if (archive_ == nullptr)
        return entries;
    state_->listed = true;
    const detail::CentralDirectory& directory = state_->directory;
    const std::size_t count = detail::listedEntryCount(directory);
    // Reserved once and moved into: a list of a million entries is neither
    // copied as it grows nor made empty first.
    entries.reserve(count);
    detail::LocalTimes localTimes;
    EntryInfo info;
    for (std::size_t index = 0; index < count; ++index) {
        describe(state_.get(), index, &localTimes, &info);
        entries.push_back(std::move(info));
    }
    return entries;
}

bool UnZipper::VisitEntries(const std::function<bool(const EntryInfo&)>& visit) const
{
    if (archive_ == nullptr)
        return true;
    state_->listed = true;
    const detail::CentralDirectory& directory = state_->directory;
    const std::size_t count = detail::listedEntryCount(directory);
    detail::LocalTimes localTimes;
    EntryInfo info;
    for (std::size_t index = 0; index < count; ++index) {
        describe(state_.get(), index, &localTimes, &info);
        if (!visit(info))
            return false;
    }
    return true;
}

}  // namespace zip
}  // namespace orvel
