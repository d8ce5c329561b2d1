// Entries deflated by the writer itself and stored through minizip's raw mode.
#include <zip/write/stream_deflater.h>

#include <new>

#include <libdeflate.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// minizip's own output buffer size: deflate_stored (level 0) cuts its blocks
// to the room it is given, so the room must be what minizip would give.
constexpr uInt kOutputSize = 64 * 1024;

}  // namespace

StreamDeflater::StreamDeflater() = default;

StreamDeflater::~StreamDeflater() = default;

bool StreamDeflater::begin(zipFile archive, const EntryHeader& header)
{
    const int level = header.level;
    if (!output_) {
        output_.reset(new (std::nothrow) unsigned char[kOutputSize]);
        if (!output_)
            return false;
    }
    if (!stream_.start(level, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY))
        return false;
    stream_.get()->next_out = output_.get();
    stream_.get()->avail_out = kOutputSize;

    entry_.begin(archive, header);
    error_ = ZIP_OK;
    crc_ = 0;
    size_ = 0;
    return true;
}

// Passes the filled part of the output buffer to minizip, opening the entry
// first if this is its first output.
bool StreamDeflater::handOver()
{
    z_stream* stream = stream_.get();
    const uInt filled = kOutputSize - stream->avail_out;
    stream->next_out = output_.get();
    stream->avail_out = kOutputSize;
    // minizip marks an entry as text exactly when zlib classified it so.
    error_ = entry_.write(output_.get(), filled, stream->data_type == Z_TEXT);
    return error_ == ZIP_OK;
}

bool StreamDeflater::write(const unsigned char* data, unsigned count)
{
    z_stream* stream = stream_.get();
    if (error_ != ZIP_OK)
        return false;
    crc_ = libdeflate_crc32(static_cast<std::uint32_t>(crc_), data, count);  // zlib's crc32, faster
    size_ += count;
    stream->next_in = const_cast<Bytef*>(data);
    stream->avail_in = count;
    while (stream->avail_in > 0) {
        if (stream->avail_out == 0 && !handOver())
            return false;
        if (deflate(stream, Z_NO_FLUSH) != Z_OK) {
            error_ = ZIP_INTERNALERROR;
            return false;
        }
    }
    return true;
}

int StreamDeflater::end(bool complete)
{
    z_stream* stream = stream_.get();
    if (complete && error_ == ZIP_OK) {
        for (;;) {
            if (stream->avail_out == 0 && !handOver())
                break;
            const int result = deflate(stream, Z_FINISH);
            if (result == Z_STREAM_END) {
                handOver();
                break;
            }
            if (result != Z_OK) {
                error_ = ZIP_INTERNALERROR;
                break;
            }
        }
    }
    stream->next_in = nullptr;
    stream->avail_in = 0;
    return entry_.close(crc_, size_);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
