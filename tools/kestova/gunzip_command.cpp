// kestova gunzip: a gzip file inflated into a file beside it, or between
// standard input and standard output ("-"), or into a device or a FIFO.

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include <zip/zip.h>

#include "command_progress.h"
#include "commands.h"
#include "report.h"
#include "standard_streams.h"
#include "temporary_folder.h"

namespace kestova {
namespace {

using orvel::utils::orvel_ustring;
using orvel::zip::ErrorCode;

// The output a source names: itself without ".gz", standard output for
// standard input; empty when there is none.
std::string defaultOutput(const std::string& source)
{
    if (namesStandardStream(source))
        return source;
    const std::string suffix = ".gz";
    const std::size_t nameStart = source.find_last_of('/') + 1;
    const bool hasSuffix = source.size() > nameStart + suffix.size() &&
                           source.compare(source.size() - suffix.size(), suffix.size(), suffix) == 0;
    return hasSuffix ? source.substr(0, source.size() - suffix.size()) : std::string();
}

}  // namespace

int runGunzip(const GunzipOptions& options)
{
    const std::string output = options.output.empty() ? defaultOutput(options.source) : options.output;
    if (output.empty())
        return reportFailure(UsageError, options.source + " does not end with .gz: name the output with -o");
    const bool fromStandardInput = namesStandardStream(options.source);
    if (fromStandardInput && ::isatty(STDIN_FILENO) == 1)
        return reportFailure(UsageError, "will not read compressed data from a terminal");
    const std::string source = fromStandardInput ? standardInputPath() : options.source;
    const std::string sourceName = fromStandardInput ? std::string("standard input") : options.source;
    if (!fromStandardInput) {
        if (const ExitCode unreadable = checkReadable(source))
            return unreadable;
    }

    // Standard output, a device or a FIFO gets the data once all of it is
    // decoded and checked; a file there would replace them.
    const bool toStream = namesStream(output);
    std::unique_ptr<TemporaryFolder> scratch;
    std::string target = output;
    if (toStream) {
        scratch.reset(new TemporaryFolder);
        if (scratch->path().empty())
            return reportError(orvel::zip::Error{ErrorCode::WriteFailed, errno, orvel_ustring()},
                               "cannot make a scratch folder");
        target = scratch->path() + "/output";
    }

    CommandProgress progress(options.forceProgress);
    orvel::zip::Error error;
    const bool inflated = orvel::zip::ExtractGzippedFile(orvel_ustring(source), orvel_ustring(target),
                                                         progress.callback(), &error);
    progress.finish();
    if (!inflated && error.code == ErrorCode::Cancelled)
        return reportFailure(Cancelled, "cancelled");
    if (!inflated) {
        if (fromStandardInput && error.path == orvel_ustring(source))
            error.path = orvel_ustring(sourceName);
        return reportError(error, "cannot inflate " + sourceName);
    }
    if (toStream) {
        const orvel::zip::Error copied = copyToStream(target, output, progress);
        if (copied.code == ErrorCode::Cancelled)
            return reportFailure(Cancelled, "cancelled");
        if (copied.code != ErrorCode::None)
            return reportError(copied, "cannot write to " + output);
    }
    return Success;
}

}  // namespace kestova
