#pragma once

// The exit status of each kind of failure, so that scripts can tell them
// apart; --help's footer lists them (exitCodeTable).

#include <string>

#include <zip/zip.h>

namespace kestova {

enum ExitCode : int {
    Success = 0,
    OtherFailure = 1,
    UsageError = 2,
    NotFound = 3,
    BadArchive = 4,   // not an archive, damaged or inconsistent data, a refused entry
    InputOutput = 5,  // read or write failures, a full disk
    PermissionDenied = 6,
    Cancelled = 130,  // interrupted (Ctrl-C), as a shell reports SIGINT
};

// The exit status for the reason a library call failed.
ExitCode exitCodeFor(orvel::zip::ErrorCode code);

// The lines of --help's footer that explain the exit statuses.
std::string exitCodeTable();

}  // namespace kestova
