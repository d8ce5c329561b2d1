// One slice of a large entry deflated on its own, to join the others.
#include <zip/write/slice_compressor.h>

#include <new>

#include <libdeflate.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// minizip's memory level, which the entry's headers and the one-stream
// size are measured against.
constexpr int kMemoryLevel = 8;

}  // namespace

std::size_t sliceOutputRoom(std::size_t sliceSize)
{
    // zlib's bound for raw deflate in stored blocks at worst, and the sync
    // flush's empty stored block, with a margin.
    return sliceSize + (sliceSize >> 12) + (sliceSize >> 14) + (sliceSize >> 25) + 64;
}

std::unique_ptr<Slice> makeSlice(std::size_t sliceSize)
{
    std::unique_ptr<Slice> slice(new (std::nothrow) Slice);
    if (!slice)
        return nullptr;
    const std::size_t room = sliceOutputRoom(sliceSize);
    slice->memory.reset(new (std::nothrow) unsigned char[kSliceDictionarySize + sliceSize + room]);
    if (!slice->memory)
        return nullptr;
    slice->dictionary = slice->memory.get();
    slice->input = slice->dictionary + kSliceDictionarySize;
    slice->output = slice->input + sliceSize;
    slice->outputRoom = room;
    return slice;
}

bool compressSlice(DeflateStream* stream, int level, Slice* slice)
{
    slice->compressed = false;
    slice->outputLength = 0;
    slice->crc = libdeflate_crc32(0, slice->input, slice->length);  // zlib's crc32, faster
    if (!stream->start(level, -MAX_WBITS, kMemoryLevel, Z_DEFAULT_STRATEGY))
        return false;
    z_stream* zlib = stream->get();
    if (slice->dictionaryLength > 0 &&
        deflateSetDictionary(zlib, slice->dictionary, static_cast<uInt>(slice->dictionaryLength)) != Z_OK)
        return false;
    zlib->next_in = slice->input;
    zlib->avail_in = static_cast<uInt>(slice->length);
    zlib->next_out = slice->output;
    zlib->avail_out = static_cast<uInt>(slice->outputRoom);
    const int result = deflate(zlib, slice->last ? Z_FINISH : Z_SYNC_FLUSH);
    zlib->next_in = nullptr;
    // All of it in one call, or the room was short: then zlib holds the rest.
    const bool whole = slice->last ? result == Z_STREAM_END : result == Z_OK && zlib->avail_out > 0;
    if (!whole || zlib->avail_in != 0)
        return false;
    slice->outputLength = slice->outputRoom - zlib->avail_out;
    slice->compressed = true;
    return true;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
