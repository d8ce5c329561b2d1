// kestova gunzip: a gzip file inflated into a file beside it.

#include <zip/zip.h>

#include "commands.h"
#include "report.h"

namespace kestova {

int runGunzip(const GunzipOptions& options)
{
    std::string output = options.output;
    if (output.empty()) {
        const std::string suffix = ".gz";
        const std::size_t nameStart = options.source.find_last_of('/') + 1;
        const bool hasSuffix =
            options.source.size() > nameStart + suffix.size() &&
            options.source.compare(options.source.size() - suffix.size(), suffix.size(), suffix) == 0;
        if (!hasSuffix)
            return reportFailure(UsageError,
                                 options.source + " does not end with .gz: name the output with -o");
        output = options.source.substr(0, options.source.size() - suffix.size());
    }
    if (const ExitCode unreadable = checkReadable(options.source))
        return unreadable;

    orvel::zip::Error error;
    if (!orvel::zip::ExtractGzippedFile(orvel::utils::orvel_ustring(options.source),
                                        orvel::utils::orvel_ustring(output), &error))
        return reportError(error, "cannot inflate " + options.source);
    return Success;
}

}  // namespace kestova
