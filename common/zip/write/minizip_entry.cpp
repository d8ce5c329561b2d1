// Entries opened in minizip with the writer's fixed settings.
#include <zip/write/minizip_entry.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

int openEntry(zipFile archive, const EntryHeader& header, const zip_fileinfo& info, int raw)
{
    const void* extraField = header.extra.empty() ? nullptr : header.extra.data();
    const uInt extraSize = static_cast<uInt>(header.extra.size());
    return zipOpenNewFileInZip4_64(archive, header.name.c_str(), &info, extraField, extraSize,  // local extra
                                   extraField, extraSize,  // central extra field
                                   nullptr,                // no entry comment
                                   Z_DEFLATED, header.level, raw, -MAX_WBITS, DEF_MEM_LEVEL,
                                   Z_DEFAULT_STRATEGY, nullptr, 0,  // no password
                                   header.versionMadeBy, header.flags,
                                   0);  // ZIP64 fields only where minizip needs them
}

}  // namespace

int openDeflatedEntry(zipFile archive, const EntryHeader& header)
{
    return openEntry(archive, header, header.info, 0);
}

int openRawEntry(zipFile archive, const EntryHeader& header, bool isText)
{
    zip_fileinfo info = header.info;
    info.internal_fa = isText ? 1 : 0;
    return openEntry(archive, header, info, 1);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
