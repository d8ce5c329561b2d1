// Bytes -> ExtractGzippedBuffer, checked against zlib's own inflate of the
// same bytes: the first member, decoded up to wherever the data stops; and
// the same bytes as a file -> ExtractGzippedFile, which must give the
// buffer call's result and bytes (decoded from a mapping when the member
// checks out, else streamed). The
// one result allowed to differ is a member that zlib refuses part way but
// whose decoded data the member itself vouches for: libdeflate accepts some
// blocks zlib refuses (287 or 288 literal/length codes, 31 or 32 distance
// codes), and the library takes its result when the trailer's CRC-32 and
// length match it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <zlib.h>
#include <zip/zip.h>

#include "fuzz_support.h"

namespace {

struct Reference {
    // Every byte zlib produces before it stops, whatever stops it.
    std::vector<unsigned char> out;
    // Why it stopped: Z_STREAM_END, Z_DATA_ERROR for data it refuses,
    // Z_BUF_ERROR for input that ends too soon.
    int result;
};

Reference referenceInflate(const std::uint8_t* data, std::size_t size)
{
    Reference reference;
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        std::abort();
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    unsigned char chunk[16384];
    do {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        reference.result = inflate(&stream, Z_SYNC_FLUSH);
        reference.out.insert(reference.out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    } while (reference.result == Z_OK);
    inflateEnd(&stream);
    return reference;
}

std::uint32_t read32(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// Whether out, which is not what zlib decoded, is the one allowed other
// result: zlib refused the data where out goes on; the header has no check
// value of its own (such members are left to zlib); out is as long as the
// buffer's last four bytes claim, a length deflate can reach from this
// input; and a trailer after the header holds out's CRC-32 and length.
// Finding libdeflate's own stopping point would take libdeflate: any such
// trailer stands in for it.
bool vouchedForByItsTrailer(const std::uint8_t* data, std::size_t size, const Reference& reference,
                            const std::vector<unsigned char>& out)
{
    constexpr std::size_t kHeader = 10;
    constexpr std::size_t kTrailer = 8;
    if (reference.result != Z_DATA_ERROR || size < kHeader + kTrailer || (data[3] & 0x02) != 0)
        return false;
    if (out.size() <= reference.out.size() ||
        !std::equal(reference.out.begin(), reference.out.end(), out.begin()))
        return false;
    if (out.size() != read32(data + size - 4) || out.size() > std::uint64_t{size} * 1032)
        return false;
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, out.data(), static_cast<uInt>(out.size())));
    for (std::size_t at = kHeader; at + kTrailer <= size; ++at) {
        if (read32(data + at) == crc && read32(data + at + 4) == static_cast<std::uint32_t>(out.size()))
            return true;
    }
    return false;
}

// The bytes as a regular file: the file call gives the buffer call's
// result, reason and bytes.
void checkFile(const std::uint8_t* data, std::size_t size)
{
    static const std::string input = kestova_fuzz::scratchFolder() + "/input.gz";
    static const std::string output = kestova_fuzz::scratchFolder() + "/output";
    kestova_fuzz::writeInput(input, data, size);
    ::unlink(output.c_str());
    orvel::zip::Error fileError;
    const bool fileOk = orvel::zip::ExtractGzippedFile(
        orvel::utils::orvel_ustring(input.c_str()), orvel::utils::orvel_ustring(output.c_str()), &fileError);
    std::vector<unsigned char> buffer;
    orvel::zip::Error bufferError;
    const bool bufferOk = orvel::zip::ExtractGzippedBuffer(data, size, &buffer, &bufferError);
    if (fileOk != bufferOk || fileError.code != bufferError.code)
        std::abort();
    std::FILE* written = std::fopen(output.c_str(), "rb");
    if (written == nullptr)
        return;  // nothing decoded to put in place
    std::vector<unsigned char> bytes;
    unsigned char piece[65536];
    std::size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, written)) > 0)
        bytes.insert(bytes.end(), piece, piece + got);
    std::fclose(written);
    if (bytes != buffer)
        std::abort();
}

void checkOne(const std::uint8_t* data, std::size_t size)
{
    std::vector<unsigned char> out = {1, 2, 3};  // old contents must go
    const bool ok = orvel::zip::ExtractGzippedBuffer(data, size, &out);
    if (size == 0) {
        if (ok || out.size() != 3)
            std::abort();
        return;
    }
    if (!ok)
        std::abort();
    const Reference reference = referenceInflate(data, size);
    if (out != reference.out && !vouchedForByItsTrailer(data, size, reference, out))
        std::abort();
    checkFile(data, size);
}

// A lone member whose stored block "hello " is followed by a Huffman block
// declaring 288 literal/length codes that encodes "hi"; its trailer holds
// the CRC-32 and length of "hello hi" (the CRC-32 is filled in below).
// Mutation is unlikely ever to make a trailer that matches such a block, so
// each run checks this member once, before its first input.
const std::uint8_t kTooManyCodes[] = {
    0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,  // header: deflate, no flags, Unix
    0x00, 0x06, 0x00, 0xF9, 0xFF, 'h', 'e', 'l', 'l', 'o', ' ',  // stored block: LEN 6, NLEN, "hello "
    // Final Huffman block: HLIT 31 (288 codes), HDIST 0, the code lengths,
    // "hi" and the end of the block.
    0xFD, 0xC0, 0x01, 0x48, 0x10, 0x00, 0x00, 0x00, 0xA0, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
    0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
    0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
    0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x2D, 0x2C, 0x1F, 0x00,  //
    0x00, 0x00, 0x00, 0x00,   // CRC32: filled in below
    0x08, 0x00, 0x00, 0x00};  // ISIZE: 8

// The built-in member, with its CRC-32 filled in, must give "hello hi";
// with a wrong one, "hello ". Both through the same check as every input.
void checkBuiltInMember()
{
    std::vector<std::uint8_t> member(std::begin(kTooManyCodes), std::end(kTooManyCodes));
    const unsigned char whole[] = {'h', 'e', 'l', 'l', 'o', ' ', 'h', 'i'};
    const auto crc = static_cast<std::uint32_t>(crc32(0, whole, sizeof whole));
    for (int i = 0; i < 4; ++i)
        member[member.size() - 8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
    std::vector<unsigned char> out;
    if (!orvel::zip::ExtractGzippedBuffer(member.data(), member.size(), &out) ||
        out != std::vector<unsigned char>(std::begin(whole), std::end(whole)))
        std::abort();
    checkOne(member.data(), member.size());

    member[member.size() - 8] ^= 0x01;
    if (!orvel::zip::ExtractGzippedBuffer(member.data(), member.size(), &out) ||
        out != std::vector<unsigned char>(std::begin(whole), std::end(whole) - 2))
        std::abort();
    checkOne(member.data(), member.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool builtInChecked = (checkBuiltInMember(), true);
    (void)builtInChecked;
    checkOne(data, size);
    return 0;
}
