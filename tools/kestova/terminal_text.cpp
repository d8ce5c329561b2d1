/*
 * Walks a string once and builds a copy in which control characters appear as visible escapes.
 * Printable ASCII is settled first, then the three short escapes; what remains goes through a
 * strict UTF-8 decoder, whose result decides between a byte escape, a code point escape and
 * copying the sequence unchanged.
 */
#include "terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace kestova {
namespace {

// The length of the well-formed UTF-8 sequence at text[at] and its code
// point, or 0 for a byte that starts none (overlong forms and surrogates
// included).
std::size_t utf8Sequence(const std::string& text, std::size_t at, std::uint32_t* codePoint)
{
    const auto byte = [&](std::size_t offset) { return static_cast<unsigned char>(text[at + offset]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t smallest = 0;
    // C0 and C1 could only start overlong forms, and leads above F4 would pass 0x10FFFF, so these
    // ranges leave them out.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (at + length > text.size())
        return 0;
    for (std::size_t offset = 1; offset < length; ++offset) {
        if ((byte(offset) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = value << 6 | (byte(offset) & 0x3F);
    }
    // The lead byte alone does not rule out overlong forms: E0 80 AF decodes to 0x2F, below the
    // 0x800 that three bytes must reach.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

// Characters beyond ASCII that a terminal acts on, or that change how the
// text around them reads.
bool isHiddenControl(std::uint32_t codePoint)
{
    return (codePoint >= 0x80 && codePoint <= 0x9F) || codePoint == 0x200E || codePoint == 0x200F ||
           (codePoint >= 0x2028 && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

std::string hex(const char* format, std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
    return text;
}

}  // namespace

std::string escapedForTerminal(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            escaped += byte == '\\' ? "\\\\" : std::string(1, static_cast<char>(byte));
            ++at;
            continue;
        }
        if (byte == '\n' || byte == '\r' || byte == '\t') {
            escaped += byte == '\n' ? "\\n" : byte == '\r' ? "\\r" : "\\t";
            ++at;
            continue;
        }
        std::uint32_t codePoint = 0;
        // ASCII bytes that get this far are controls or DEL; length 0 sends them to the byte
        // escape, so 0x1B becomes "\x1B".
        const std::size_t length = byte < 0x80 ? 0 : utf8Sequence(text, at, &codePoint);
        if (length == 0) {
            escaped += hex("\\x%02X", byte);
            // Only the bad byte is consumed, so the text after it is decoded afresh: C3 28 gives
            // "\xC3(".
            ++at;
        } else if (isHiddenControl(codePoint)) {
            // Four digits are enough, as the highest code point treated as hidden is 0x2069.
            escaped += hex("\\u%04X", codePoint);
            at += length;
        } else {
            escaped.append(text, at, length);
            at += length;
        }
    }
    return escaped;
}

}  // namespace kestova
