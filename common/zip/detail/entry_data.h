#pragma once

#include <minizip/unzip.h>

namespace orvel {
namespace zip {
namespace detail {

constexpr uLong kMethodStored = 0;
constexpr uLong kMethodDeflated = 8;
constexpr uLong kFlagEncrypted = 0x1;

// True for data that we can turn back into the file: stored or deflated, and
// not encrypted. minizip itself hands out the raw bytes of some other methods
// (bzip2 when built without it) and, with no password, the ciphertext of an
// encrypted entry, both as if they were the file's contents.
inline bool isReadableData(const unz_file_info& info)
{
    const bool knownMethod =
        info.compression_method == kMethodStored || info.compression_method == kMethodDeflated;
    return knownMethod && (info.flag & kFlagEncrypted) == 0;
}

// Opens the current entry's data for reading, with no password; raw: its
// bytes as stored, which minizip neither inflates nor checks. Data that
// isReadableData refuses gives UNZ_BADZIPFILE; the entry opened before is
// then closed all the same, as a failed open by minizip would leave it.
inline int openEntryData(unzFile archive, const unz_file_info& info, bool raw = false)
{
    if (!isReadableData(info)) {
        unzCloseCurrentFile(archive);  // its result belongs to that earlier entry
        return UNZ_BADZIPFILE;
    }
    return unzOpenCurrentFile3(archive, nullptr, nullptr, raw ? 1 : 0, nullptr);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
