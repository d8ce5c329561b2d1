// kestova unzip: every entry of an archive, or the ones named, under a
// destination folder.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <zip/zip.h>

#include "archive_reader.h"
#include "command_progress.h"
#include "commands.h"
#include "report.h"

namespace kestova {
namespace {

using orvel::utils::orvel_ustring;
using orvel::zip::ErrorCode;

int reportCancel(CommandProgress& progress)
{
    progress.finish();
    return reportFailure(Cancelled, "cancelled: the entries extracted so far stay");
}

}  // namespace

int runUnzip(const UnzipOptions& options)
{
    if (const ExitCode unreadable = checkReadable(options.archive))
        return unreadable;
    ArchiveReader unzipper(options.archive, options.destination);
    // Nothing is made, not even the destination, from an archive that
    // cannot be read.
    if (unzipper.openingError().code != ErrorCode::None)
        return reportError(unzipper.openingError(), "cannot read " + options.archive);
    CommandProgress progress(options.forceProgress);
    unzipper->SetProgressCallback(progress.callback());

    if (options.entries.empty()) {
        const int extracted = unzipper->Extract();
        const orvel::zip::Error error = unzipper->LastError();
        if (error.code == ErrorCode::Cancelled || progress.cancelRequested())
            return reportCancel(progress);
        progress.finish();
        // 0 is also the count of an archive without entries, which is no failure.
        if (extracted == 0 && (error.code != ErrorCode::None || !unzipper->Entries().empty()))
            return reportError(error, "cannot extract " + options.archive);
        return Success;
    }

    for (const std::string& entry : options.entries) {
        const bool extracted = unzipper->ExtractFile(orvel_ustring(entry));
        const orvel::zip::Error error = unzipper->LastError();
        if (error.code == ErrorCode::Cancelled || progress.cancelRequested())
            return reportCancel(progress);
        if (!extracted) {
            progress.finish();
            return reportError(error, "cannot extract " + entry + " from " + options.archive);
        }
    }
    progress.finish();
    return Success;
}

}  // namespace kestova
