// Archive bytes -> UnZipper extracting everything into a fresh folder. No
// input may crash the reader or create anything outside the destination.
#include <cstddef>
#include <cstdint>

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
        reader.Extract();
    }
    kestova_fuzz::checkNothingEscaped();
    return 0;
}
