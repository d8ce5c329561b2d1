#include <zip/read/entry_errors.h>

#include <minizip/unzip.h>

#include <zip/format/entry_methods.h>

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
