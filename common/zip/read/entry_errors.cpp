// Why an entry could not be read, as the caller is told.
#include <zip/read/entry_errors.h>

#include <minizip/unzip.h>

#include <zip/format/entry_methods.h>
#include <zip/format/records.h>
#include <zip/io/buffered_file.h>
#include <zip/status/failure.h>

namespace orvel {
namespace zip {
namespace detail {

ErrorCode refusalCode(const EntryRecord& entry)
{
    // Encryption is tested first, so an encrypted entry with an unknown method is reported as
    // Encrypted.
    if ((entry.flags & kFlagEncrypted) != 0)
        return ErrorCode::Encrypted;
    if (findMethod(entry.method) == nullptr)
        return ErrorCode::UnsupportedMethod;
    return ErrorCode::InconsistentArchive;
}

bool fitsWhereRecorded(const EntryRecord& entry)
{
    // The test against kLocalHeaderSize comes before the subtraction, which could otherwise go
    // below zero and wrap.
    if (entry.damaged || entry.inconsistent || entry.nextHeader < kLocalHeaderSize ||
        entry.localHeaderOffset > entry.nextHeader - kLocalHeaderSize)
        return false;
    const std::uint64_t room = entry.nextHeader - kLocalHeaderSize - entry.localHeaderOffset;
    // Subtracting the name from the room avoids a sum that could overflow for a huge
    // compressedSize. With the header at 100, the next one at 1130 and 30 header bytes, room is
    // 1000; a 20 byte name leaves 980 for the data.
    return entry.nameLength <= room && entry.compressedSize <= room - entry.nameLength;
}

bool recordAllowsExtraction(const EntryRecord& entry, std::uint64_t archiveSize, bool folder)
{
    if (!fitsWhereRecorded(entry))
        return false;
    // A folder's data is never read, so its method and sizes are not looked at.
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
        // Z_DATA_ERROR ends here, as does any code not named above.
        default:
            return ErrorCode::DamagedData;
    }
}

ReadFailureScope::ReadFailureScope(BufferedFile* file, Error* error) noexcept : file_(file), error_(error)
{
    if (file_ != nullptr)
        clearBufferedFileError(file_);
}

ReadFailureScope::~ReadFailureScope()
{
    // Runs as the scope ends, so *error_ must outlive it and already hold the call's own result.
    const int readError = file_ != nullptr ? bufferedFileError(file_) : 0;
    if (readError == 0)
        return;
    switch (error_->code) {
        case ErrorCode::NotFound:
        case ErrorCode::NotAnArchive:
        case ErrorCode::InconsistentArchive:
        case ErrorCode::DamagedData:
        case ErrorCode::DataMismatch:
        case ErrorCode::ReadFailed:
            setError(error_, ErrorCode::ReadFailed, readError, error_->path);
            break;
        default:
            break;
    }
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
