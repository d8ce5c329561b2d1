/*
 * Makes compressed streams with zlib, decodes them again and appends little-endian fields to byte
 * buffers. The encoders share deflateWith and the decoders share controlInflate; windowBits alone
 * picks the gzip, zlib or raw format. Failed setup or unfinished compression throws, while a
 * decoder returns whatever it produced before zlib stopped.
 */
#include "support/zlib_control.h"

#include <cstring>
#include <stdexcept>

#include <zlib.h>

namespace kestova_test {

namespace {

Bytes deflateWith(const Bytes& data, int level, int windowBits)
{
    z_stream stream;
    // Zeroed allocator fields make zlib use its own allocators, so this comes before the init
    // call.
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound needs the initialised stream, because the bound depends on its settings.
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Checked after deflateEnd, so that throwing leaves no zlib state allocated.
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
    return out;
}

}  // namespace

Bytes gzipMember(const Bytes& data, int level)
{
    return deflateWith(data, level, 15 + 16);
}

Bytes zlibStream(const Bytes& data)
{
    return deflateWith(data, Z_DEFAULT_COMPRESSION, 15);
}

Bytes rawDeflate(const Bytes& data, int level)
{
    return deflateWith(data, level, -15);
}

namespace {

// What zlib's inflate with windowBits decodes from input into room bytes,
// stopping wherever zlib stops.
Bytes controlInflate(const Bytes& input, int windowBits, std::size_t room)
{
    Bytes out(room);
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, windowBits) != Z_OK)
        throw std::runtime_error("inflateInit2 failed");
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    // Z_OK means progress was made. The end of the stream, damaged data, used-up input or a full
    // buffer each give another code and end the loop.
    while (inflate(&stream, Z_SYNC_FLUSH) == Z_OK) {
    }
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

}  // namespace

Bytes controlInflateGzip(const Bytes& input)
{
    // Deflate expands at most about 1032 times, so 1100 leaves a margin: 20 input bytes get 23024
    // bytes of room.
    return controlInflate(input, 15 + 16, input.size() * 1100 + 1024);
}

Bytes controlInflateGzip(const Bytes& input, std::size_t room)
{
    return controlInflate(input, 15 + 16, room);
}

Bytes controlInflateRaw(const Bytes& input, std::size_t room)
{
    return controlInflate(input, -15, room);
}

void put8(Bytes& out, unsigned value)
{
    out.push_back(static_cast<unsigned char>(value));
}

void put16(Bytes& out, unsigned value)
{
    put8(out, value & 0xFF);
    put8(out, (value >> 8) & 0xFF);
}

void put32(Bytes& out, std::uint32_t value)
{
    // Low half first: 0x12345678 is appended as 78 56 34 12.
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void putBytes(Bytes& out, const Bytes& data)
{
    out.insert(out.end(), data.begin(), data.end());
}

void putText(Bytes& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace kestova_test
