/*
 * Converts between byte strings and 16-bit units and edits the unit strings. Bytes enter through
 * appendBytes, which asks decodeSequence for one code point at a time and escapes each byte that
 * does not fit; utf8() walks the units back to bytes through appendUtf8. The terminating zero is
 * stored in units_ itself, so a change removes or overwrites it first and puts it back last, and
 * length() relies on that.
 */
#include <utils/ustring.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace orvel {
namespace utils {

namespace {

constexpr unsigned kReplacementCharacter = 0xFFFD;
// Byte 0xFF becomes U+DCFF. Valid UTF-8 cannot yield such a unit because decodeSequence rejects
// surrogates, which keeps the escape unambiguous.
constexpr unsigned kEscapeBase = 0xDC00;  // invalid byte b becomes U+DC00 + b (b >= 0x80)

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at bytes[0..available), with its code
// point in *codePoint, or 0 when the bytes there are not a valid sequence
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t decodeSequence(const unsigned char* bytes, std::size_t available, unsigned* codePoint)
{
    // Read without a look at available, so the caller must pass at least one byte.
    const unsigned char lead = bytes[0];
    std::size_t length;
    unsigned value;
    unsigned minimum;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        // Continuation bytes, 0xC0 and 0xC1 (only overlong forms) and leads from 0xF5 up (past
        // U+10FFFF) end here.
        return 0;
    }
    // Must precede the loop, which would otherwise read past the end when a sequence is cut short.
    if (length > available)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(bytes[i]))
            return 0;
        // E2 82 AC: 0x2, then 0x82, then 0x20AC.
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    // ED B3 BF would decode to U+DCFF, the escape for byte FF; rejected here, its three bytes are
    // escaped one by one and come back unchanged.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

// Does not check for surrogates: utf8() sorts them out before calling.
void appendUtf8(std::string& out, unsigned codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

bool isHighSurrogate(unsigned unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(unsigned unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

orvel_ustring::orvel_ustring() : units_(1, 0) {}

// Starts with the lone terminator because appendBytes begins by popping it.
orvel_ustring::orvel_ustring(const char* bytes) : units_(1, 0)
{
    if (bytes != nullptr)
        appendBytes(bytes, std::strlen(bytes));
}

orvel_ustring::orvel_ustring(const std::string& bytes) : units_(1, 0)
{
    appendBytes(bytes.c_str(), std::strlen(bytes.c_str()));
}

orvel_ustring::orvel_ustring(std::vector<unit_type>&& terminatedUnits) : units_(std::move(terminatedUnits)) {}

orvel_ustring::orvel_ustring(const unit_type* units) : units_(1, 0)
{
    if (units == nullptr)
        return;
    std::size_t count = 0;
    while (units[count] != 0)
        ++count;
    // Units are copied without checks, so unpaired surrogates can get in here; utf8() deals with
    // them.
    units_.assign(units, units + count);
    units_.push_back(0);
}

void orvel_ustring::appendBytes(const char* text, std::size_t count)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    units_.pop_back();
    // No sequence gives more units than it has bytes (four bytes give two), so this one
    // reservation covers the text and its terminator.
    units_.reserve(units_.size() + count + 1);
    std::size_t i = 0;
    while (i < count) {
        // ASCII runs are by far the common case in paths.
        if (bytes[i] < 0x80) {
            units_.push_back(bytes[i++]);
            continue;
        }
        unsigned codePoint = 0;
        const std::size_t length = decodeSequence(bytes + i, count - i, &codePoint);
        if (length == 0) {
            // Only one byte is consumed, so decoding resumes at the next: C3 41 gives U+DCC3 and
            // then "A".
            units_.push_back(static_cast<unit_type>(kEscapeBase + bytes[i]));
            ++i;
        } else if (codePoint >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
            codePoint -= 0x10000;
            units_.push_back(static_cast<unit_type>(0xD800 + (codePoint >> 10)));
            units_.push_back(static_cast<unit_type>(0xDC00 + (codePoint & 0x3FF)));
            i += length;
        } else {
            units_.push_back(static_cast<unit_type>(codePoint));
            i += length;
        }
    }
    units_.push_back(0);
}

std::string orvel_ustring::utf8() const
{
    std::string out;
    const std::size_t count = length();
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned unit = units_[i];
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (isHighSurrogate(unit) && i + 1 < count && isLowSurrogate(units_[i + 1])) {
            // Pairs have to be tested before escapes, since a low half may lie in the escape
            // range: D800 DC80 is U+10080, not an escaped byte 0x80.
            const unsigned low = units_[++i];
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
            out += static_cast<char>(unit - kEscapeBase);  // an escaped invalid byte
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(out, kReplacementCharacter);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

orvel_ustring& orvel_ustring::operator+=(const orvel_ustring& other)
{
    units_.pop_back();
    units_.insert(units_.end(), other.units_.begin(), other.units_.end());
    return *this;
}

orvel_ustring& orvel_ustring::operator+=(unit_type unit)
{
    units_.back() = unit;
    units_.push_back(0);
    return *this;
}

orvel_ustring orvel_ustring::substr(std::size_t pos, std::size_t n) const
{
    const std::size_t count = length();
    // With pos below count, count - pos cannot wrap, and npos is never added to pos: length 5, pos
    // 3 and npos take 2 units.
    if (pos >= count)
        return orvel_ustring();
    // One allocation of the exact size: paths are cut into pieces often.
    const std::size_t take = std::min(n, count - pos);
    std::vector<unit_type> units;
    units.reserve(take + 1);
    units.assign(units_.begin() + static_cast<std::ptrdiff_t>(pos),
                 units_.begin() + static_cast<std::ptrdiff_t>(pos + take));
    units.push_back(0);
    return orvel_ustring(std::move(units));
}

// Surrogate pairs sort before U+E000 to U+FFFF, so this differs from code point order. When one
// string is a prefix of the other, the shorter comes first.
int orvel_ustring::compare(const orvel_ustring& other) const
{
    const std::size_t common = std::min(length(), other.length());
    for (std::size_t i = 0; i < common; ++i) {
        if (units_[i] != other.units_[i])
            return units_[i] < other.units_[i] ? -1 : 1;
    }
    if (length() == other.length())
        return 0;
    return length() < other.length() ? -1 : 1;
}

}  // namespace utils
}  // namespace orvel
