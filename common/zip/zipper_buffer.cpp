// Zipper: entries from memory buffers.
#include <zip/zip.h>

#include <cstring>
#include <string>

#include <zip/write/stream_deflater.h>
#include <zip/write/minizip_entry.h>
#include <zip/format/bounds.h>
#include <zip/format/whole_entry.h>

namespace orvel {
namespace zip {

namespace {

// Deflate level for each ZipCompression value, indexed by the value.
constexpr int kDeflateLevels[] = {0, 1, 9, Z_DEFAULT_COMPRESSION};

}  // namespace

bool Zipper::AddBufferToZip(const orvel_ustring& entryName, const unsigned char* data, unsigned long length,
                            ZipCompression compression)
{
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
    const int level = kDeflateLevels[index];
    detail::EntryDeflater* compressors = detail::deflaterOf(deflater_);
    if (archive_ != nullptr && compressors != nullptr && length <= detail::kWholeEntryLimit &&
        compressors->whole().prepare(level, length)) {
        detail::WholeDeflater& whole = compressors->whole();
        const int closed = whole.add(archive_, entryUtf8.c_str(), info, data, length);
        return whole.refused() || closed == ZIP_OK;
    }
    // Stored blocks gain nothing from a kept deflate state, and would be
    // copied once more through the raw path: minizip stores them itself.
    detail::EntryDeflater* deflater = level == 0 ? nullptr : compressors;
    if (archive_ == nullptr || deflater == nullptr ||
        !deflater->begin(archive_, entryUtf8.c_str(), info, level)) {
        if (detail::openDeflatedEntry(archive_, entryUtf8.c_str(), info, level) != ZIP_OK)
            return true;
        const bool written = zipWriteInFileInZip(archive_, data, static_cast<unsigned>(length)) == ZIP_OK;
        const bool closed = zipCloseFileInZip(archive_) == ZIP_OK;
        return written && closed;
    }
    const bool written = deflater->write(data, static_cast<unsigned>(length));
    const int closed = deflater->end();
    if (deflater->refused())
        return true;
    return written && closed == ZIP_OK;
}

bool Zipper::AddBufferToZip(const orvel_ustring& entryName, const std::vector<unsigned char>& data,
                            ZipCompression compression)
{
    return AddBufferToZip(entryName, data.data(), data.size(), compression);
}

}  // namespace zip
}  // namespace orvel
