// kestova test: every entry decoded and its CRC-32 and length checked,
// nothing written to disk.

#include <cerrno>
#include <cstdio>

#include <zip/zip.h>

#include "archive_reader.h"
#include "commands.h"
#include "discarding_stream.h"
#include "report.h"
#include "temporary_folder.h"

namespace kestova {
namespace {

using orvel::utils::orvel_ustring;
using orvel::zip::EntryInfo;
using orvel::zip::Error;
using orvel::zip::ErrorCode;

// Names the entry in the reason, whatever the library filled in.
Error entryFailure(Error error, const EntryInfo& entry)
{
    if (error.code == ErrorCode::None)
        error.code = ErrorCode::DamagedData;
    if (error.path.empty())
        error.path = entry.name;
    return error;
}

}  // namespace

int runTest(const TestOptions& options)
{
    if (const ExitCode unreadable = checkReadable(options.archive))
        return unreadable;
    // Streaming an entry still makes its parent folders under the
    // destination: they go to a scratch folder.
    const TemporaryFolder scratch;
    if (scratch.path().empty()) {
        Error error;
        error.code = ErrorCode::WriteFailed;
        error.systemError = errno;
        return reportError(error, "cannot make a scratch folder");
    }
    ArchiveReader unzipper(options.archive, scratch.path());
    const std::vector<EntryInfo> entries = unzipper->Entries();
    if (entries.empty()) {
        const Error error = emptyListingError(options.archive);
        if (error.code != ErrorCode::None)
            return reportError(error, "cannot read " + options.archive);
    }

    std::uint64_t tested = 0;
    std::uint64_t bad = 0;
    ExitCode status = Success;
    for (const EntryInfo& entry : entries) {
        if (entry.isFolder)
            continue;
        ++tested;
        DiscardingStream discard;
        // The lookup is by the stored bytes, which the decoded name may not be.
        if (unzipper->ExtractFileToOStream(orvel_ustring(entry.storedName), &discard))
            continue;
        ++bad;
        const ExitCode code = reportError(entryFailure(unzipper->LastError(), entry), "");
        if (status == Success)
            status = code;
    }
    std::printf("%llu entries tested, %llu bad\n", static_cast<unsigned long long>(tested),
                static_cast<unsigned long long>(bad));
    return status;
}

}  // namespace kestova
