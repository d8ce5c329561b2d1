// Bytes -> ExtractGzippedBuffer, checked against zlib's own inflate of the
// same bytes: the first member, decoded up to wherever the data stops.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>
#include <zip/zip.h>

namespace {

// What zlib itself makes of the input: every byte it produces before it
// stops, whatever stops it.
std::vector<unsigned char> referenceInflate(const std::uint8_t* data, std::size_t size)
{
    std::vector<unsigned char> out;
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        std::abort();
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    unsigned char chunk[16384];
    int result;
    do {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_SYNC_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    } while (result == Z_OK);
    inflateEnd(&stream);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<unsigned char> out = {1, 2, 3};  // old contents must go
    const bool ok = orvel::zip::ExtractGzippedBuffer(data, size, &out);
    if (size == 0) {
        if (ok || out.size() != 3)
            std::abort();
        return 0;
    }
    if (!ok || out != referenceInflate(data, size))
        std::abort();
    return 0;
}
