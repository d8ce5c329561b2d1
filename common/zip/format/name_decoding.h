#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <zip/format/records.h>

namespace orvel {
namespace zip {
namespace detail {

// Reads an entry's stored name as text, the way the common tools agree on:
//
//   the entry has                                     its name is
//   the UTF-8 flag (general-purpose bit 11)            the stored bytes, as UTF-8
//   a Unicode Path field (0x7075), version 1, whose    the field's name, when it is
//     CRC-32 matches the stored bytes                    well-formed UTF-8 without a zero
//                                                        and ends with "/" where they do
//   stored bytes that are well-formed UTF-8            the stored bytes
//   a host (the high byte of "version made by")        the stored bytes
//     other than MS-DOS, OS/2, Windows or VFAT
//   anything else                                      the stored bytes read as code page 437
//
// Returns true, with the text in UTF-8 in *text, only when that text
// differs from the stored bytes; false when the stored bytes are the text.
bool decodeName(std::string_view stored, std::uint16_t flags, std::uint8_t host, const ExtraField& extra,
                std::string* text);

// Bytes read as code page 437 (the original IBM PC's, which ZIP names
// without the UTF-8 flag were written in), as UTF-8. Bytes below 0x80 are
// ASCII.
std::string fromCodePage437(std::string_view bytes);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
