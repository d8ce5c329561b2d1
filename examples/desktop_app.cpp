// What a desktop application builds on the library, in one screen: the
// archive's contents, extraction with a progress bar and a Cancel button,
// and the reason when something fails. docs/application.md shows this file.
//
//   kestova_desktop_app <archive> <destination>
#include <atomic>
#include <cstdio>

#include <zip/zip.h>

using namespace orvel::zip;
using orvel::utils::orvel_ustring;

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    std::atomic<bool> cancelPressed{false};  // set by the Cancel button's handler
    UnZipper reader{orvel_ustring(argv[1]), orvel_ustring(argv[2])};
    for (const EntryInfo& entry : reader.Entries())  // the list view
        std::printf("%10llu  %s%s\n", static_cast<unsigned long long>(entry.size), entry.name.utf8().c_str(),
                    entry.isSupported ? "" : "  (cannot be extracted)");

    reader.SetProgressCallback([&cancelPressed](const Progress& progress) {
        const double share = progress.bytesTotal ? 100.0 * progress.bytesDone / progress.bytesTotal : 0;
        std::printf("\r%5.1f%%  %llu of %llu files  %s", share,
                    static_cast<unsigned long long>(progress.entriesDone),
                    static_cast<unsigned long long>(progress.entriesTotal), progress.current.utf8().c_str());
        return !cancelPressed;  // false stops the extraction
    });
    if (reader.Extract() == 0 && reader.LastError().code != ErrorCode::None) {
        std::fprintf(stderr, "\nCould not extract: %s\n", reader.LastError().message().c_str());
        return 1;
    }
    std::printf("\ndone\n");
    return 0;
}
