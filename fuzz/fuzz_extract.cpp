// Archive bytes -> UnZipper listing the entries, then extracting everything
// into a fresh folder. No input may crash the reader or create anything
// outside the destination, and the listing agrees with what extraction
// does. The archive is a file opened by its path, so that on more than one
// core the workers that inflate entries ahead of the extraction read it too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <zip/zip.h>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const kestova_fuzz::ExtractionLayout& layout = kestova_fuzz::extractionLayout();
    kestova_fuzz::writeInput(layout.archive, data, size);
    kestova_fuzz::resetDestination();
    {
        orvel::zip::UnZipper reader(orvel::utils::orvel_ustring(layout.archive.c_str()),
                                    orvel::utils::orvel_ustring(layout.destination.c_str()));
        reader.SetRecording(true);
        const std::vector<orvel::zip::EntryInfo> entries = reader.Entries();
        std::size_t visited = 0;
        reader.VisitEntries([&visited](const orvel::zip::EntryInfo&) {
            ++visited;
            return true;
        });
        if (visited != entries.size())
            __builtin_trap();
        // An archive that extracts whole holds no entry listed as one the
        // library cannot extract.
        if (reader.Extract() > 0) {
            for (const orvel::zip::EntryInfo& entry : entries) {
                if (!entry.isSupported)
                    __builtin_trap();
            }
        }
    }
    kestova_fuzz::checkNothingEscaped();
    return 0;
}
