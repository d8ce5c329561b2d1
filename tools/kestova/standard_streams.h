#pragma once

// "-" as a path: standard output for an archive or a gunzip output, standard
// input for a gunzip source; a device or a FIFO as a gunzip output is a
// stream too. The library writes files by name and replaces
// them whole, so what goes to standard output is first written to a scratch
// file and copied out only once complete and checked: a failure or a
// cancel before the copy sends nothing.

#include <string>

#include <zip/zip.h>

#include "command_progress.h"

namespace kestova {

// True for "-".
bool namesStandardStream(const std::string& path);

// The name the library opens for standard input.
std::string standardInputPath();

// Copies the file at path to standard output, stopping at a Ctrl-C between
// pieces: None when all of it went out, Cancelled, or the failed read or
// write with its errno.
orvel::zip::Error copyToStandardOutput(const std::string& path, const CommandProgress& progress);

// True when output names a device or a FIFO (through links too), which is
// written through as standard output is, never replaced by a file.
bool namesStream(const std::string& output);

// As copyToStandardOutput, into the device or FIFO at output, "-" for
// standard output.
orvel::zip::Error copyToStream(const std::string& path, const std::string& output,
                               const CommandProgress& progress);

}  // namespace kestova
