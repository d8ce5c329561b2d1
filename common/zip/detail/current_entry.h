#pragma once

#include <cstring>

#include <minizip/unzip.h>

namespace orvel {
namespace zip {
namespace detail {

// minizip copies at most this many bytes of a stored name, plus our terminator.
constexpr uLong kNameBufferSize = 256;

// The current entry's central-directory record and its stored name.
struct CurrentEntry {
    unz_file_info info;
    char name[kNameBufferSize];
};

// Reads the current entry into *entry. Returns minizip's result (0 on success).
inline int readCurrentEntry(unzFile archive, CurrentEntry* entry)
{
    std::memset(entry, 0, sizeof *entry);
    return unzGetCurrentFileInfo(archive, &entry->info, entry->name, kNameBufferSize - 1, nullptr,
                                 0,            // no extra field
                                 nullptr, 0);  // no comment
}

// True when the stored name did not fit the buffer: what arrived is only its
// start, and a file written under it would be some other file.
inline bool nameWasCut(const CurrentEntry& entry)
{
    return entry.info.size_filename >= kNameBufferSize - 1;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
