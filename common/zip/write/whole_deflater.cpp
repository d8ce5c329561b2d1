// Entries compressed by libdeflate in one call.
#include <zip/write/whole_deflater.h>

#include <new>

#include <zip/write/minizip_entry.h>
#include <zip/write/text_attribute.h>

#include <libdeflate.h>
#include <zlib.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// libdeflate's level for each zlib level the writer uses. Over text, binary
// and incompressible files alike, each gives archives no larger than zlib's
// at the same level: libdeflate's 1 and 6 can be a little larger than
// zlib's, so the next levels that are not serve; Best takes libdeflate's
// strongest, still faster than zlib's 9.
int libdeflateLevel(int zlibLevel)
{
    switch (zlibLevel) {
        case 0:
            return 0;
        case 1:
            return 3;
        case 9:
            return 12;
        default:
            return 7;
    }
}

bool grow(std::unique_ptr<unsigned char[]>* memory, std::size_t* size, std::size_t wanted)
{
    if (*size >= wanted && *memory)
        return true;
    memory->reset(new (std::nothrow) unsigned char[wanted]);
    *size = *memory ? wanted : 0;
    return *memory != nullptr;
}

}  // namespace

Compressor makeCompressor(int zlibLevel)
{
    return Compressor(libdeflate_alloc_compressor(libdeflateLevel(zlibLevel)));
}

CompressedEntry compressWhole(libdeflate_compressor* compressor, int zlibLevel, const unsigned char* data,
                              std::size_t count, unsigned char* output, std::size_t room)
{
    CompressedEntry entry;
    entry.data = output;
    entry.size = libdeflate_deflate_compress(compressor, data, count, output, room);
    entry.count = count;
    entry.crc = libdeflate_crc32(0, data, count);
    entry.text = deflateMarksAsText(data, count, zlibLevel);
    return entry;
}

int storeWhole(zipFile archive, const EntryHeader& header, const CompressedEntry& entry, bool* refused)
{
    *refused = false;
    const int opened = openRawEntry(archive, header, entry.text);
    if (opened != ZIP_OK) {
        *refused = true;
        return opened;
    }
    const int written = zipWriteInFileInZip(archive, entry.data, static_cast<unsigned>(entry.size));
    const int closed = zipCloseFileInZipRaw(archive, static_cast<uLong>(entry.count), entry.crc);
    return written != ZIP_OK ? written : closed;
}

WholeDeflater::~WholeDeflater() = default;

unsigned char* WholeDeflater::inputArea(std::size_t count)
{
    // One byte more than asked, so that a caller can tell data that grew.
    return grow(&input_, &inputSize_, count + 1) ? input_.get() : nullptr;
}

bool WholeDeflater::prepare(int level, std::size_t count)
{
    if (!compressor_ || level != level_) {
        compressor_ = makeCompressor(level);
        level_ = level;
    }
    if (!compressor_)
        return false;
    return grow(&output_, &outputSize_, libdeflate_deflate_compress_bound(compressor_.get(), count));
}

int WholeDeflater::add(zipFile archive, const EntryHeader& header, const unsigned char* data,
                       std::size_t count)
{
    const CompressedEntry entry =
        compressWhole(compressor_.get(), level_, data, count, output_.get(), outputSize_);
    return storeWhole(archive, header, entry, &refused_);
}

void WholeDeflater::release()
{
    input_.reset();
    inputSize_ = 0;
    output_.reset();
    outputSize_ = 0;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
