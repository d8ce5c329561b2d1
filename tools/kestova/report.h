#pragma once

// Failures as the user sees them: "kestova: " and one line on standard
// error, and the exit status for their kind.

#include <string>
#include <vector>

#include <zip/zip.h>

#include "exit_codes.h"

namespace kestova {

// Prints the library's reason and returns the exit status for it. An error
// that says None (a call that failed without a reason) reads as
// fallbackMessage and exits with OtherFailure.
ExitCode reportError(const orvel::zip::Error& error, const std::string& fallbackMessage);

// Success when path is a regular file that can be opened for reading;
// otherwise prints why, in the library's words, and returns the exit status
// for it: a folder, FIFO or device is refused at once, before anything waits
// on it. Checked before an archive is read, so that a missing one is named
// as such.
ExitCode checkReadable(const std::string& path);

// Prints every failure, one line each, and returns the exit status of the
// first; Success for none.
ExitCode reportEach(const std::vector<orvel::zip::Error>& failures);

// Prints message, escaped (see escapedForTerminal), and returns code.
ExitCode reportFailure(ExitCode code, const std::string& message);

}  // namespace kestova
