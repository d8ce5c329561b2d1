// kestova test: every entry decoded and its CRC-32 and length checked,
// nothing written to disk.

#include <cstdio>
#include <string>

#include <zip/zip.h>

#include "archive_reader.h"
#include "commands.h"
#include "report.h"

namespace kestova {
namespace {

using orvel::zip::EntryInfo;
using orvel::zip::Error;
using orvel::zip::ErrorCode;

// Names the entry in the reason, whatever the library filled in, with its
// place: a name may be stored more than once.
ExitCode reportEntryFailure(Error error, const EntryInfo& entry, std::size_t index)
{
    if (error.code == ErrorCode::None)
        error.code = ErrorCode::DamagedData;
    if (error.path.empty())
        error.path = entry.name;
    return reportFailure(exitCodeFor(error.code),
                         error.message() + " (entry " + std::to_string(index + 1) + ")");
}

}  // namespace

int runTest(const TestOptions& options)
{
    if (const ExitCode unreadable = checkReadable(options.archive))
        return unreadable;
    // Entries are read by their place and checked without a sink, so the
    // destination is never made.
    ArchiveReader unzipper(options.archive, ".");
    if (unzipper.openingError().code != ErrorCode::None)
        return reportError(unzipper.openingError(), "cannot read " + options.archive);
    const std::vector<EntryInfo> entries = unzipper->Entries();

    std::uint64_t tested = 0;
    std::uint64_t bad = 0;
    ExitCode status = Success;
    // Folders too: their local headers are checked, as unzip -t checks them.
    for (std::size_t index = 0; index < entries.size(); ++index) {
        ++tested;
        if (unzipper->ExtractEntryToOStream(index, nullptr))
            continue;
        ++bad;
        const ExitCode code = reportEntryFailure(unzipper->LastError(), entries[index], index);
        if (status == Success)
            status = code;
    }
    std::printf("%llu entries tested, %llu bad\n", static_cast<unsigned long long>(tested),
                static_cast<unsigned long long>(bad));
    return status;
}

}  // namespace kestova
