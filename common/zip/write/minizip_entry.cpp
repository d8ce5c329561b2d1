// Entries opened in minizip with the writer's fixed settings.
#include <zip/write/minizip_entry.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

int openEntry(zipFile archive, const char* entryName, const zip_fileinfo& info, int level, int raw)
{
    return zipOpenNewFileInZip3(archive, entryName, &info, nullptr, 0,  // no local extra field
                                nullptr, 0,                             // no central extra field
                                nullptr,                                // no entry comment
                                Z_DEFLATED, level, raw, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                nullptr, 0);  // no password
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
