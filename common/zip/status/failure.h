#pragma once

#include <zip/zip.h>

namespace orvel {
namespace zip {
namespace detail {

// The code a user sees for a system error: a full disk, a quota or the
// file-size limit as DiskFull, a refused access as PermissionDenied, no
// memory as OutOfMemory, a missing file as NotFound; any other errno as
// fallback.
ErrorCode codeForSystemError(int systemError, ErrorCode fallback) noexcept;

// The error for a failed system call: its errno, classified as above.
Error systemFailure(int systemError, ErrorCode fallback, const orvel_ustring& path);

// An error with no errno behind it.
Error failure(ErrorCode code, const orvel_ustring& path = orvel_ustring());

// The setters below never throw, for the writer to call while an entry is
// open and for CloseZip in the destructor: without memory for its path, an
// error goes without one.

// Sets *error to code and systemError with no path.
void setError(Error* error, ErrorCode code, int systemError = 0) noexcept;
// Sets *error to code, systemError and path.
void setError(Error* error, ErrorCode code, int systemError, const orvel_ustring& path) noexcept;
// Sets *error to a copy of from.
void setError(Error* error, const Error& from) noexcept;
// Sets *error to the error of a failed system call, classified as above.
void setSystemError(Error* error, int systemError, ErrorCode fallback, const orvel_ustring& path) noexcept;

// Gives *error the path concerned when it names none yet; None and
// NoArchiveOpen concern no path.
void concerning(Error* error, const orvel_ustring& path) noexcept;

}  // namespace detail
}  // namespace zip
}  // namespace orvel
