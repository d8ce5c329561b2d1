// Error codes from system errors, and each error's one line of English.
#include <zip/status/failure.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace orvel {
namespace zip {

namespace {

// The texts are string literals, so the pointer stays valid and needs no freeing.
const char* describe(ErrorCode code)
{
    switch (code) {
        case ErrorCode::None:
            return "no error";
        case ErrorCode::Cancelled:
            return "cancelled";
        case ErrorCode::NoArchiveOpen:
            return "no archive open";
        case ErrorCode::InvalidArgument:
            return "invalid argument";
        case ErrorCode::NotFound:
            return "not found";
        case ErrorCode::NotAnArchive:
            return "not a ZIP archive";
        case ErrorCode::InconsistentArchive:
            return "inconsistent archive";
        case ErrorCode::UnsupportedMethod:
            return "unsupported compression method";
        case ErrorCode::Encrypted:
            return "encrypted entry";
        case ErrorCode::DamagedData:
            return "damaged data";
        case ErrorCode::DataMismatch:
            return "CRC-32 or length mismatch";
        case ErrorCode::NameRefused:
            return "name refused";
        case ErrorCode::LinkOnPath:
            return "link on the output path";
        case ErrorCode::ArchiveBusy:
            return "archive busy with another appender";
        case ErrorCode::EntryTooLarge:
            return "too large for the archive";
        case ErrorCode::NotRegularFile:
            return "not a regular file";
        case ErrorCode::FileChanged:
            return "file changed while it was read";
        case ErrorCode::ReadFailed:
            return "read failed";
        case ErrorCode::WriteFailed:
            return "write failed";
        case ErrorCode::DiskFull:
            return "disk full";
        case ErrorCode::PermissionDenied:
            return "permission denied";
        case ErrorCode::OutOfMemory:
            return "out of memory";
        case ErrorCode::CallInProgress:
            return "called from inside the object's own progress callback";
        case ErrorCode::NotGzipData:
            return "not gzip data";
    }
    // Reached only by a value that matches no case; with no default in the switch, a compiler can
    // warn about an enumerator left out.
    return "unknown error";
}

}  // namespace

// Builds the line as description, path, then system text, leaving out what is not set: DiskFull
// with path "a.txt" and ENOSPC gives "disk full: a.txt (No space left on device)", with the last
// part as the C library words it.
std::string Error::message() const
{
    std::string line = describe(code);
    // Returns before the path and errno are looked at, so a success never shows details left in
    // those fields.
    if (code == ErrorCode::None)
        return line;
    if (!path.empty())
        line += ": " + path.utf8();
    if (systemError != 0) {
        char text[256];
        // The GNU strerror_r returns its text, which need not be in text.
        line += std::string(" (") + ::strerror_r(systemError, text, sizeof text) + ")";
    }
    return line;
}

namespace detail {

// These errno values override the caller's fallback: ENOENT gives NotFound even when the fallback
// is ReadFailed, while EIO gives ReadFailed.
ErrorCode codeForSystemError(int systemError, ErrorCode fallback) noexcept
{
    switch (systemError) {
        case ENOSPC:
        case EFBIG:
        case EDQUOT:
            return ErrorCode::DiskFull;
        case EACCES:
        case EPERM:
        case EROFS:
            return ErrorCode::PermissionDenied;
        case ENOMEM:
            return ErrorCode::OutOfMemory;
        case ENOENT:
            return ErrorCode::NotFound;
        default:
            return fallback;
    }
}

// Unlike the setters below, this may throw when the path cannot be copied, so it does not suit
// code that must not fail.
Error systemFailure(int systemError, ErrorCode fallback, const orvel_ustring& path)
{
    Error error;
    error.code = codeForSystemError(systemError, fallback);
    error.systemError = systemError;
    error.path = path;
    return error;
}

Error failure(ErrorCode code, const orvel_ustring& path)
{
    Error error;
    error.code = code;
    error.path = path;
    return error;
}

// Clearing the path matters when an Error is reused: otherwise the new code would be shown with
// the path of an earlier failure.
void setError(Error* error, ErrorCode code, int systemError) noexcept
{
    error->code = code;
    error->systemError = systemError;
    error->path.clear();
}

void setError(Error* error, ErrorCode code, int systemError, const orvel_ustring& path) noexcept
{
    // The code and errno are stored before the path, so running out of memory for the path cannot
    // lose them.
    error->code = code;
    error->systemError = systemError;
    try {
        error->path = path;
    } catch (const std::bad_alloc&) {
        // Empties the path rather than leaving the old one, which would belong to another error.
        error->path.clear();
    }
}

void setError(Error* error, const Error& from) noexcept
{
    // Goes through the setter above, not the implicit assignment, so that a failed path copy is
    // absorbed here and cannot escape a noexcept function.
    setError(error, from.code, from.systemError, from.path);
}

void setSystemError(Error* error, int systemError, ErrorCode fallback, const orvel_ustring& path) noexcept
{
    setError(error, codeForSystemError(systemError, fallback), systemError, path);
}

// Lets an outer caller add the path that an inner step did not know. A path already set is kept,
// so calling this again at further levels does not replace the first one named.
void concerning(Error* error, const orvel_ustring& path) noexcept
{
    if (error->code != ErrorCode::None && error->code != ErrorCode::NoArchiveOpen && error->path.empty())
        setError(error, error->code, error->systemError, path);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
