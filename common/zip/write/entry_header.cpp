// Every entry's header, built in one place.
#include <zip/write/entry_header.h>

#include <cstring>
#include <new>

#include <zip/format/dos_time.h>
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

bool isAscii(const std::string& name)
{
    for (const char unit : name) {
        if (static_cast<unsigned char>(unit) >= 0x80)
            return false;
    }
    return true;
}

}  // namespace

EntryHeader entryHeaderOf(const utils::orvel_ustring& name, const struct stat* status, int level)
{
    EntryHeader header;
    header.name = name.utf8();
    std::memset(&header.info, 0, sizeof header.info);
    header.info.tmz_date = status != nullptr ? entryDateOf(status->st_mtime) : kEarliestEntryDate;
    header.flags = nameFlags(header.name.c_str());
    header.versionMadeBy = kVersionMadeBy;
    header.level = level;
    if ((header.flags & kFlagUtf8Name) == 0 && !isAscii(header.name)) {
        const bool folder = !header.name.empty() && header.name.back() == '/';
        header.versionMadeBy = kVersionMadeByUnix;
        header.info.external_fa = folder ? kUnixFolderAttributes : kUnixFileAttributes;
    }
    // A UTF-8 name also gets the extra field that spells it out for tools
    // that ignore the flag, in both headers as Info-ZIP's zip writes it; out
    // of memory, the flag alone serves the rest.
    if (header.flags & kFlagUtf8Name) {
        try {
            appendUnicodePathExtra(&header.extra, header.name.c_str());
        } catch (const std::bad_alloc&) {
            header.extra.clear();
        }
    }
    return header;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
