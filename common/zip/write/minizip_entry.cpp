// Entries opened in minizip with the writer's fixed settings.
#include <zip/write/minizip_entry.h>

#include <cstring>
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
// For a name whose bytes are no UTF-8: Unix (3), version 2.0. Readers take
// an MS-DOS entry's name for code page 437 and a Unix one's as its bytes.
constexpr uLong kVersionMadeByUnix = 0x0314;
// A Unix host's entry needs a Unix mode, which Info-ZIP's unzip applies as
// stored: what files and folders get under the usual umask.
constexpr uLong kUnixFileAttributes = 0100644u << 16;
constexpr uLong kUnixFolderAttributes = 040755u << 16;

bool isAscii(const char* name)
{
    for (; *name != '\0'; ++name) {
        if (static_cast<unsigned char>(*name) >= 0x80)
            return false;
    }
    return true;
}

int openEntry(zipFile archive, const char* entryName, const zip_fileinfo& fileInfo, int level, int raw)
{
    const std::uint16_t flags = nameFlags(entryName);
    zip_fileinfo info = fileInfo;
    uLong versionMadeBy = kVersionMadeBy;
    if ((flags & kFlagUtf8Name) == 0 && !isAscii(entryName)) {
        const std::size_t length = std::strlen(entryName);
        const bool folder = length > 0 && entryName[length - 1] == '/';
        versionMadeBy = kVersionMadeByUnix;
        info.external_fa = folder ? kUnixFolderAttributes : kUnixFileAttributes;
    }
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
                                   versionMadeBy, flags,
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
