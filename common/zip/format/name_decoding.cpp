// Stored entry names to text: the UTF-8 flag, Info-ZIP's Unicode Path
// field, and code page 437 for the rest.
#include <zip/format/name_decoding.h>

#include <zlib.h>

#include <zip/format/utf8_names.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// Code page 437's characters for the bytes 0x80 to 0xFF.
constexpr char16_t kCodePage437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void appendUtf8(char16_t character, std::string* out)
{
    if (character < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (character >> 6)));
    } else {
        out->push_back(static_cast<char>(0xE0 | (character >> 12)));
        out->push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
    }
    out->push_back(static_cast<char>(0x80 | (character & 0x3F)));
}

bool endsWithSlash(std::string_view name)
{
    return !name.empty() && name.back() == '/';
}

// Info-ZIP's unzip reads names in code page 437 only from these hosts
// ("version made by", high byte): MS-DOS (FAT), OS/2 (HPFS), Windows
// (NTFS) and VFAT; any other host's bytes are its own file names.
bool isCodePage437Host(std::uint8_t host)
{
    return host == 0 || host == 6 || host == 11 || host == 14;
}

bool isWellFormed(std::string_view text)
{
    return isWellFormedUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// The name in a Unicode Path field that stands for stored; false when the
// field is missing, of another version, made for other bytes (the name was
// renamed by a tool that left the field behind), not UTF-8 text, or says
// otherwise than stored whether the entry is a folder.
bool unicodePathName(std::string_view stored, const ExtraField& extra, std::string* name)
{
    constexpr std::size_t kHeader = 1 + 4;  // version, CRC-32
    std::size_t length = 0;
    const unsigned char* field = extra.isWellFormed() ? extra.find(kUnicodePathExtraId, &length) : nullptr;
    if (field == nullptr || length < kHeader || field[0] != kUnicodePathVersion)
        return false;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(stored.data()), static_cast<uInt>(stored.size())));
    if (read32(field + 1) != crc)
        return false;
    std::string candidate(reinterpret_cast<const char*>(field + kHeader), length - kHeader);
    if (candidate.empty() || candidate.find('\0') != std::string::npos || !isWellFormed(candidate) ||
        endsWithSlash(candidate) != endsWithSlash(stored))
        return false;
    *name = std::move(candidate);
    return true;
}

}  // namespace

std::string fromCodePage437(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x80)
            text.push_back(byte);
        else
            appendUtf8(kCodePage437High[value - 0x80], &text);
    }
    return text;
}

bool decodeName(std::string_view stored, std::uint16_t flags, std::uint8_t host, const ExtraField& extra,
                std::string* text)
{
    if ((flags & kFlagUtf8Name) != 0)
        return false;
    std::string name;
    if (unicodePathName(stored, extra, &name)) {
        if (name == stored)
            return false;
        *text = std::move(name);
        return true;
    }
    if (!isCodePage437Host(host) || isWellFormed(stored))
        return false;
    *text = fromCodePage437(stored);
    return true;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
