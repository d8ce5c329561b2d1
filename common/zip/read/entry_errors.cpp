#include <zip/read/entry_errors.h>

#include <minizip/unzip.h>

#include <zip/format/entry_methods.h>
#include <zip/format/records.h>

namespace orvel {
namespace zip {
namespace detail {

ErrorCode refusalCode(const EntryRecord& entry)
{
    if ((entry.flags & kFlagEncrypted) != 0)
        return ErrorCode::Encrypted;
    if (entry.method != kMethodStored && entry.method != kMethodDeflated)
        return ErrorCode::UnsupportedMethod;
    return ErrorCode::InconsistentArchive;
}

bool fitsWhereRecorded(const EntryRecord& entry)
{
    if (entry.damaged || entry.inconsistent || entry.nextHeader < kLocalHeaderSize ||
        entry.localHeaderOffset > entry.nextHeader - kLocalHeaderSize)
        return false;
    const std::uint64_t room = entry.nextHeader - kLocalHeaderSize - entry.localHeaderOffset;
    return entry.nameLength <= room && entry.compressedSize <= room - entry.nameLength;
}

bool recordAllowsExtraction(const EntryRecord& entry, std::uint64_t archiveSize, bool folder)
{
    if (!fitsWhereRecorded(entry))
        return false;
    if (folder)
        return true;
    return isReadableData(entry) && sizesArePlausible(entry, archiveSize);
}

ErrorCode readFailureCode(int result)
{
    switch (result) {
        case UNZ_CRCERROR:
            return ErrorCode::DataMismatch;
        case UNZ_INTERNALERROR:
        case Z_MEM_ERROR:
            return ErrorCode::OutOfMemory;
        case UNZ_ERRNO:
            return ErrorCode::ReadFailed;
        case UNZ_BADZIPFILE:
            return ErrorCode::InconsistentArchive;
        default:
            return ErrorCode::DamagedData;
    }
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
