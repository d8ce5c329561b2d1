// Entries opened in minizip with the writer's fixed settings.
#include <zip/write/minizip_entry.h>

#include <new>
#include <vector>

#include <zip/format/utf8_names.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// minizip's own version-made-by for new entries, which zipOpenNewFileInZip3
// passes on: 0, MS-DOS.
constexpr uLong kVersionMadeBy = 0;

int openEntry(zipFile archive, const char* entryName, const zip_fileinfo& info, int level, int raw)
{
    const std::uint16_t flags = nameFlags(entryName);
    // A UTF-8 name also gets the extra field that spells it out for tools
    // that ignore the flag, in both headers as Info-ZIP's zip writes it; out
    // of memory, the flag alone serves the rest.
    std::vector<unsigned char> extra;
    if (flags & kFlagUtf8Name) {
        try {
            appendUnicodePathExtra(&extra, entryName);
        } catch (const std::bad_alloc&) {
            extra.clear();
        }
    }
    const void* extraField = extra.empty() ? nullptr : extra.data();
    const uInt extraSize = static_cast<uInt>(extra.size());
    return zipOpenNewFileInZip4_64(archive, entryName, &info, extraField, extraSize,  // local extra field
                                   extraField, extraSize,                             // central extra field
                                   nullptr,                                           // no entry comment
                                   Z_DEFLATED, level, raw, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                   nullptr, 0,  // no password
                                   kVersionMadeBy, flags,
                                   0);  // ZIP64 fields only where minizip needs them
}

}  // namespace

int openDeflatedEntry(zipFile archive, const char* entryName, const zip_fileinfo& info, int level)
{
    return openEntry(archive, entryName, info, level, 0);
}

int openRawEntry(zipFile archive, const char* entryName, const zip_fileinfo& info, int level)
{
    return openEntry(archive, entryName, info, level, 1);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
