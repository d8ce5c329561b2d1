// kestova list: the archive's entries, as its central directory records them.

#include <cstdio>

#include <zip/zip.h>

#include "archive_reader.h"
#include "commands.h"
#include "listing_format.h"
#include "report.h"

namespace kestova {

int runList(const ListOptions& options)
{
    if (const ExitCode unreadable = checkReadable(options.archive))
        return unreadable;
    ArchiveReader unzipper(options.archive, ".");

    // Rows go out as the entries are read: a large archive needs no list.
    // The header waits for the first row, so that an archive that cannot
    // be read at all gives its reason alone.
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t entries = 0;
    unzipper->VisitEntries([&](const orvel::zip::EntryInfo& entry) {
        if (entries == 0)
            std::printf("%s\n", listingHeader().c_str());
        std::printf("%s\n", listingRow(entry).c_str());
        size += entry.size;
        compressedSize += entry.compressedSize;
        ++entries;
        return true;
    });
    // A directory the reader does not trust is listed as far as it reads,
    // and still fails the command.
    const orvel::zip::Error& error = unzipper.openingError();
    if (error.code != orvel::zip::ErrorCode::None) {
        std::fflush(stdout);
        return reportError(error, "cannot read " + options.archive);
    }
    if (entries == 0)
        std::printf("%s\n", listingHeader().c_str());
    std::printf("%s\n", listingTotals(size, compressedSize, entries).c_str());
    return Success;
}

}  // namespace kestova
