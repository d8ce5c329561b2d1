#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <utils/export.h>

namespace orvel {
namespace utils {

// A string of 16-bit code units (UTF-16) that carries every path and entry
// name. Its byte form, utf8(), is what goes to the file system and to the
// archive layer.
//
// Byte strings convert losslessly in both directions: each byte that is not
// part of a valid UTF-8 sequence becomes the lone surrogate U+DC80..U+DCFF
// and utf8() turns such a unit back into that byte, so any name read from an
// archive survives orvel_ustring(bytes).utf8() unchanged. Other lone
// surrogates (only possible through the 16-bit constructor) become U+FFFD.
class LUMBREL_API orvel_ustring {
public:
    using unit_type = unsigned short;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    orvel_ustring();
    // From zero-terminated bytes (UTF-8, invalid bytes kept as above); null is empty.
    orvel_ustring(const char* bytes);
    // From a byte string of any content; stops at the first zero byte.
    explicit orvel_ustring(const std::string& bytes);
    // From zero-terminated 16-bit units; null is empty.
    orvel_ustring(const unit_type* units);

    // The zero-terminated 16-bit units; valid until the string changes.
    const unit_type* c_str() const { return units_.data(); }
    // The text as UTF-8 bytes (lossless for strings made from bytes).
    std::string utf8() const;

    bool empty() const { return units_.size() == 1; }
    // Empties the string, keeping its memory: it never allocates.
    void clear() noexcept
    {
        if (!units_.empty()) {
            units_.resize(1);
            units_[0] = 0;
        }
    }
    std::size_t length() const { return units_.size() - 1; }
    unit_type& operator[](std::size_t i) { return units_[i]; }
    const unit_type& operator[](std::size_t i) const { return units_[i]; }

    orvel_ustring& operator+=(const orvel_ustring& other);
    orvel_ustring& operator+=(unit_type unit);
    // n units from pos, stopping at the end; pos past the end gives an empty string.
    orvel_ustring substr(std::size_t pos, std::size_t n = npos) const;
    // Code-unit order: negative, 0 or positive as *this sorts before, equals or after other.
    int compare(const orvel_ustring& other) const;

    bool operator==(const orvel_ustring& other) const { return units_ == other.units_; }
    bool operator!=(const orvel_ustring& other) const { return units_ != other.units_; }
    bool operator<(const orvel_ustring& other) const { return compare(other) < 0; }

private:
    // Takes units that already end with their zero unit.
    explicit orvel_ustring(std::vector<unit_type>&& terminatedUnits);
    void appendBytes(const char* bytes, std::size_t count);

    std::vector<unit_type> units_;  // always ends with one zero unit
};

inline orvel_ustring operator+(orvel_ustring left, const orvel_ustring& right)
{
    left += right;
    return left;
}

}  // namespace utils
}  // namespace orvel
