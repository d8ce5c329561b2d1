#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel {
namespace zip {
namespace detail {

// The general-purpose flag that says an entry's name (and comment) is UTF-8.
constexpr std::uint16_t kFlagUtf8Name = 0x0800;

// Info-ZIP's Unicode Path extra field: a version (1), the CRC-32 of the
// stored name it stands for, and the name in UTF-8.
constexpr std::uint16_t kUnicodePathExtraId = 0x7075;
constexpr unsigned char kUnicodePathVersion = 1;

// True when the size bytes at text are well-formed UTF-8: no overlong form,
// no surrogate, nothing past U+10FFFF, no sequence cut short.
bool isWellFormedUtf8(const unsigned char* text, std::size_t size);

// The flags a stored name needs: kFlagUtf8Name for a name that is
// well-formed UTF-8 and not pure ASCII, so that every tool reads it as
// UTF-8 rather than as its legacy code page; none for pure ASCII, which
// reads the same everywhere, nor for bytes that are no UTF-8, which the
// flag would misdescribe.
std::uint16_t nameFlags(const char* name);

// Appends to extra Info-ZIP's Unicode Path extra field (0x7075) for a name
// stored as UTF-8: the name again, with the CRC-32 of the stored bytes.
// Tools that take the name's bytes for their legacy code page whatever the
// UTF-8 flag says (Info-ZIP's unzip, for entries made on MS-DOS, as the
// writer's are) read the name from it instead.
void appendUnicodePathExtra(std::vector<unsigned char>* extra, const char* name);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
