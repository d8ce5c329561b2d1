#pragma once

#include <zip/zip.h>

namespace orvel {
namespace zip {
namespace detail {

// The code a user sees for a system error: a full disk, a quota or the
// file-size limit as DiskFull, a refused access as PermissionDenied, no
// memory as OutOfMemory, a missing file as NotFound; any other errno as
// fallback.
ErrorCode codeForSystemError(int systemError, ErrorCode fallback);

// The error for a failed system call: its errno, classified as above.
Error systemFailure(int systemError, ErrorCode fallback, const orvel_ustring& path);

// An error with no errno behind it.
Error failure(ErrorCode code, const orvel_ustring& path = orvel_ustring());

}  // namespace detail
}  // namespace zip
}  // namespace orvel
