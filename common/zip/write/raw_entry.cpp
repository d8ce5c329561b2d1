// Entries deflated by the writer, opened with their first output.
#include <zip/write/raw_entry.h>

#include <zip/write/minizip_entry.h>

namespace orvel {
namespace zip {
namespace detail {

// Opening waits for the first write, so begin followed by close alone leaves the archive
// untouched. Clearing both flags lets one object serve entry after entry.
void RawEntry::begin(zipFile archive, const EntryHeader& header)
{
    archive_ = archive;
    header_ = &header;
    open_ = false;
    refused_ = false;
}

int RawEntry::write(const unsigned char* data, unsigned count, bool isText)
{
    // isText counts only on the call that opens the entry.
    if (!open_) {
        const int opened = openRawEntry(archive_, *header_, isText);
        if (opened != ZIP_OK) {
            refused_ = true;
            return opened;
        }
        open_ = true;
    }
    // A count of 0 still opens the entry above.
    return count > 0 ? zipWriteInFileInZip(archive_, data, count) : ZIP_OK;
}

int RawEntry::close(uLong crc, std::uint64_t size)
{
    // open_ stays set after closing, until the next begin.
    return open_ ? zipCloseFileInZipRaw(archive_, static_cast<uLong>(size), crc) : ZIP_OK;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
