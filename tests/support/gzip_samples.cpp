#include "support/gzip_samples.h"

#include <iterator>
#include <string>

#include "support/zlib_control.h"

namespace kestova_test {

const Bytes& sampleText()
{
    static const Bytes text = [] {
        std::string lines;
        for (int i = 0; i < 400; ++i)
            lines += "line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog\n";
        return textBytes(lines);
    }();
    return text;
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes prefix(const Bytes& data, std::size_t count)
{
    return Bytes(data.begin(), data.begin() + static_cast<long>(count));
}

void putPlainHeader(Bytes& out)
{
    put8(out, 0x1F);  // ID1
    put8(out, 0x8B);  // ID2
    put8(out, 8);     // CM: deflate
    put8(out, 0);     // FLG: no optional fields
    put32(out, 0);    // MTIME: none
    put8(out, 0);     // XFL
    put8(out, 3);     // OS: Unix
}

Bytes damagedAfterStoredBlock()
{
    Bytes out;
    putPlainHeader(out);
    put8(out, 0x00);     // BFINAL 0, BTYPE 00 (stored), padding to the byte
    put16(out, 5);       // LEN
    put16(out, 0xFFFA);  // NLEN: ones' complement of LEN
    putText(out, "hello");
    put8(out, 0x07);  // BFINAL 1, BTYPE 11: reserved, an error
    return out;
}

const Bytes& deflateDeclaringTooManyCodes()
{
    static const unsigned char kDeflated[] = {
        0x00, 0x06, 0x00, 0xF9, 0xFF, 0x68, 0x65, 0x6C, 0x6C, 0x6F, 0x20, 0xFD, 0xC0, 0x01, 0x48, 0x10,
        0x00, 0x00, 0x00, 0xA0, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
        0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
        0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
        0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x2D, 0x2C, 0x1F, 0x00};
    static const Bytes bytes(std::begin(kDeflated), std::end(kDeflated));
    return bytes;
}

Bytes memberWithHeaderFields(const Bytes& data, unsigned headerCrcDelta)
{
    Bytes out;
    put8(out, 0x1F);                                     // ID1
    put8(out, 0x8B);                                     // ID2
    put8(out, 8);                                        // CM: deflate
    put8(out, 0x02 | 0x04 | 0x08 | 0x10);                // FLG: FHCRC, FEXTRA, FNAME, FCOMMENT
    put32(out, 0x5F5E1000);                              // MTIME
    put8(out, 0);                                        // XFL
    put8(out, 3);                                        // OS: Unix
    put16(out, 6);                                       // XLEN
    putText(out, "AB");                                  // extra subfield id
    put16(out, 2);                                       // subfield length
    putText(out, "xy");                                  // subfield data
    putText(out, "name.txt");                            // FNAME
    put8(out, 0);                                        //   its terminating zero
    putText(out, "a comment");                           // FCOMMENT
    put8(out, 0);                                        //   its terminating zero
    put16(out, (crcOf(out) + headerCrcDelta) & 0xFFFF);  // FHCRC: low 16 bits of the header's CRC-32
    putBytes(out, rawDeflate(data));
    put32(out, crcOf(data));                              // CRC32 of the data
    put32(out, static_cast<std::uint32_t>(data.size()));  // ISIZE
    return out;
}

}  // namespace kestova_test
