#include "report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kestova {

ExitCode reportFailure(ExitCode code, const std::string& message)
{
    std::fprintf(stderr, "kestova: %s\n", message.c_str());
    return code;
}

ExitCode reportError(const orvel::zip::Error& error, const std::string& fallbackMessage)
{
    if (error.code == orvel::zip::ErrorCode::None)
        return reportFailure(OtherFailure, fallbackMessage);
    return reportFailure(exitCodeFor(error.code), error.message());
}

ExitCode checkReadable(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::close(descriptor);
        return Success;
    }
    orvel::zip::Error error;
    error.systemError = errno;
    error.path = orvel::utils::orvel_ustring(path);
    switch (error.systemError) {
        case ENOENT:
        case ENOTDIR:
            error.code = orvel::zip::ErrorCode::NotFound;
            break;
        case EACCES:
        case EPERM:
            error.code = orvel::zip::ErrorCode::PermissionDenied;
            break;
        default:
            error.code = orvel::zip::ErrorCode::ReadFailed;
            break;
    }
    return reportError(error, "cannot read " + path);
}

}  // namespace kestova
