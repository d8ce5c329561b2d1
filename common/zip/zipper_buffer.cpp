// Zipper: entries from memory buffers.
#include <zip/zip.h>

#include <cstring>
#include <string>

#include <zip/format/bounds.h>
#include <zip/format/dos_time.h>
#include <zip/write/entry_writer.h>

namespace orvel {
namespace zip {

namespace {

// Deflate level for each ZipCompression value, indexed by the value.
constexpr int kDeflateLevels[] = {0, 1, 9, Z_DEFAULT_COMPRESSION};

}  // namespace

bool Zipper::AddBufferToZip(const orvel_ustring& entryName, const unsigned char* data, unsigned long length,
                            ZipCompression compression)
{
    if (data == nullptr && length > 0)
        return false;
    const int index = static_cast<int>(compression);
    if (index < NoCompression || index > DefaultCompression)
        return false;
    if (!detail::fitsInEntry(length))
        return false;

    zip_fileinfo info;
    std::memset(&info, 0, sizeof info);
    // Memory has no date; all zeros would pack to day 0, which readers refuse.
    info.tmz_date = detail::kEarliestEntryDate;
    const std::string entryUtf8 = entryName.utf8();
    detail::BufferSource source(data, length);
    return detail::writeEntry(archive_, target_.get(), detail::writerStateOf(writer_),
                              {entryUtf8.c_str(), info, kDeflateLevels[index]}, &source);
}

bool Zipper::AddBufferToZip(const orvel_ustring& entryName, const std::vector<unsigned char>& data,
                            ZipCompression compression)
{
    return AddBufferToZip(entryName, data.data(), data.size(), compression);
}

}  // namespace zip
}  // namespace orvel
