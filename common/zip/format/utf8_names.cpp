// Telling UTF-8 names from ASCII and from legacy code pages.
#include <zip/format/utf8_names.h>

#include <cstdint>
#include <cstring>

#include <zlib.h>

#include <zip/format/records.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// How many of the first bytes are ASCII, counted in whole eight-byte words:
// most names are ASCII, and a word needs one test where its bytes need eight.
std::size_t asciiWords(const unsigned char* text, std::size_t size)
{
    std::size_t at = 0;
    for (std::uint64_t word = 0; size - at >= sizeof word; at += sizeof word) {
        std::memcpy(&word, text + at, sizeof word);
        if ((word & 0x8080808080808080u) != 0)
            break;
    }
    return at;
}

}  // namespace

bool isWellFormedUtf8(const unsigned char* text, std::size_t size)
{
    std::size_t at = 0;
    while (at < size) {
        at += asciiWords(text + at, size - at);
        if (at == size)
            break;
        const unsigned char lead = text[at];
        if (lead < 0x80) {
            ++at;
            continue;
        }
        std::size_t length = 0;
        // The smallest and largest second byte the lead allows (RFC 3629's
        // table), which rules out overlong forms, surrogates and code
        // points past U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (size - at < length || text[at + 1] < low || text[at + 1] > high)
            return false;
        for (std::size_t i = 2; i < length; ++i) {
            if (!isContinuation(text[at + i]))
                return false;
        }
        at += length;
    }
    return true;
}

std::uint16_t nameFlags(const char* name)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(name);
    const std::size_t size = std::strlen(name);
    bool ascii = true;
    for (std::size_t i = 0; i < size && ascii; ++i)
        ascii = bytes[i] < 0x80;
    // An empty name leaves ascii true and gets no flag.
    return !ascii && isWellFormedUtf8(bytes, size) ? kFlagUtf8Name : 0;
}

void appendUnicodePathExtra(std::vector<unsigned char>* extra, const char* name)
{
    const std::size_t size = std::strlen(name);
    append16(extra, kUnicodePathExtraId);
    append16(extra, static_cast<std::uint16_t>(1 + 4 + size));
    extra->push_back(kUnicodePathVersion);
    append32(extra, static_cast<std::uint32_t>(
                        crc32(0, reinterpret_cast<const Bytef*>(name), static_cast<uInt>(size))));
    extra->insert(extra->end(), name, name + size);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
