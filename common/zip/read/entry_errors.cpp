// Why an entry could not be read, as the caller is told.
#include <zip/read/entry_errors.h>

#include <minizip/unzip.h>

#include <zip/format/entry_methods.h>
#include <zip/io/buffered_file.h>
#include <zip/status/failure.h>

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

ReadFailureScope::ReadFailureScope(BufferedFile* file, Error* error) noexcept : file_(file), error_(error)
{
    if (file_ != nullptr)
        clearBufferedFileError(file_);
}

ReadFailureScope::~ReadFailureScope()
{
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
