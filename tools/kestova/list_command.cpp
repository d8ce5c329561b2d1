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
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t entries = 0;
    std::printf("%s\n", listingHeader().c_str());
    unzipper->VisitEntries([&](const orvel::zip::EntryInfo& entry) {
        std::printf("%s\n", listingRow(entry).c_str());
        size += entry.size;
        compressedSize += entry.compressedSize;
        ++entries;
        return true;
    });
    const orvel::zip::Error error = entries == 0 ? emptyListingError(options.archive) : unzipper->LastError();
    if (error.code != orvel::zip::ErrorCode::None) {
        std::fflush(stdout);
        return reportError(error, "cannot read " + options.archive);
    }
    std::printf("%s\n", listingTotals(size, compressedSize, entries).c_str());
    return Success;
}

}  // namespace kestova
