/*
 * Prints failures on standard error and turns them into exit statuses. The other reporting
 * functions end in reportFailure, which does the printing and hands the status back, so a command
 * can return the result directly. checkReadable builds a library error of its own from errno, so
 * its refusals take the same path as those of the library.
 */
#include "report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "terminal_text.h"

namespace kestova {

ExitCode reportFailure(ExitCode code, const std::string& message)
{
    std::fprintf(stderr, "kestova: %s\n", escapedForTerminal(message).c_str());
    return code;
}

ExitCode reportError(const orvel::zip::Error& error, const std::string& fallbackMessage)
{
    // None would map to Success, and a failed call would then exit with 0.
    if (error.code == orvel::zip::ErrorCode::None)
        return reportFailure(OtherFailure, fallbackMessage);
    return reportFailure(exitCodeFor(error.code), error.message());
}

ExitCode reportEach(const std::vector<orvel::zip::Error>& failures)
{
    ExitCode first = Success;
    for (const orvel::zip::Error& failure : failures) {
        const ExitCode code = reportError(failure, "a file could not be archived");
        // reportError does not return Success for any listed failure, so Success here means that
        // no status was kept yet. Later failures are still printed.
        if (first == Success)
            first = code;
    }
    return first;
}

ExitCode checkReadable(const std::string& path)
{
    orvel::zip::Error error;
    error.path = orvel::utils::orvel_ustring(path);
    // Without O_NONBLOCK a FIFO's open waits for a writer, for ever.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor >= 0) {
        struct stat status;
        const bool statusRead = ::fstat(descriptor, &status) == 0;
        // errno is saved before close, which may overwrite it.
        error.systemError = statusRead ? 0 : errno;
        ::close(descriptor);
        if (statusRead && S_ISREG(status.st_mode))
            return Success;
        error.code = statusRead ? orvel::zip::ErrorCode::NotRegularFile : orvel::zip::ErrorCode::ReadFailed;
        // fstat succeeded and left no error number, so the one for a folder is supplied by hand.
        if (statusRead && S_ISDIR(status.st_mode))
            error.systemError = EISDIR;
        return reportError(error, "cannot read " + path);
    }
    error.systemError = errno;
    switch (error.systemError) {
        case ENOENT:
        // ENOTDIR means that a part of the path before the last is no folder, so nothing can exist
        // at that path.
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
