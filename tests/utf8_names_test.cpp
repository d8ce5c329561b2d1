// Which byte strings are well-formed UTF-8: the writer flags a name as UTF-8
// only when it is, so every row here decides a header bit.
#include <string>

#include <gtest/gtest.h>

#include <zip/format/utf8_names.h>

namespace {

using orvel::zip::detail::isWellFormedUtf8;
using orvel::zip::detail::kFlagUtf8Name;
using orvel::zip::detail::nameFlags;

struct Utf8Case {
    const char* what;
    // Built from a literal, which ends at its first zero byte, so a row that holds a zero would
    // need an explicit length.
    std::string bytes;
    bool wellFormed;
};

// GoogleTest finds this operator by argument-dependent lookup and names a failing row by its label
// instead of dumping the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const Utf8Case& c)
{
    return out << c.what;
}

class WellFormedUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(WellFormedUtf8, IsTold)
{
    const Utf8Case& c = GetParam();
    EXPECT_EQ(isWellFormedUtf8(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
              c.wellFormed);
}

// The ill-formed rows still decode arithmetically: C0 AF gives 0x2F, a slash in two bytes where
// one is enough; ED A0 80 gives 0xD800, a surrogate; F4 90 80 80 gives 0x110000, one past the last
// code point. The last row's literal is split because a hex escape takes every hex digit after it,
// and "abcdef" would join A9.
INSTANTIATE_TEST_SUITE_P(
    Cases, WellFormedUtf8,
    ::testing::Values(
        Utf8Case{"empty", "", true}, Utf8Case{"ascii", "plain.txt", true},
        Utf8Case{"two bytes", "caf\xC3\xA9", true}, Utf8Case{"three bytes", "\xE6\x96\x87", true},
        Utf8Case{"four bytes", "\xF0\x9F\x93\xA6", true},
        Utf8Case{"last code point", "\xF4\x8F\xBF\xBF", true}, Utf8Case{"latin-1 byte", "caf\xE9", false},
        Utf8Case{"lone continuation", "\x80", false}, Utf8Case{"overlong slash", "\xC0\xAF", false},
        Utf8Case{"overlong three bytes", "\xE0\x80\xAF", false}, Utf8Case{"surrogate", "\xED\xA0\x80", false},
        Utf8Case{"past U+10FFFF", "\xF4\x90\x80\x80", false}, Utf8Case{"cut short", "\xE6\x96", false},
        Utf8Case{"continuation missing", "\xE6\x41\x87", false},
        Utf8Case{"lead byte F5", "\xF5\x80\x80\x80", false},
        // Past a word of ASCII, and between words.
        Utf8Case{"long ascii", "folder/sub/a-long-name.txt", true},
        Utf8Case{"two bytes after a word", "abcdefghcaf\xC3\xA9", true},
        Utf8Case{"latin-1 after a word", "abcdefgh\xE9", false},
        Utf8Case{"latin-1 inside a word", "abcdefghijk\xE9mnop", false},
        Utf8Case{"cut short after two words", "abcdefghijklmnop\xE6\x96", false},
        Utf8Case{"word after a character",
                 "\xC3\xA9"
                 "abcdefghijklmnop",
                 true}));

// Plain ASCII and ill-formed bytes both give 0, so a zero result does not tell them apart.
TEST(NameFlags, FlagOnlyUtf8BeyondAscii)
{
    EXPECT_EQ(nameFlags("src/plain.txt"), 0);
    EXPECT_EQ(nameFlags("caf\xC3\xA9.txt"), kFlagUtf8Name);
    // E9 opens a three-byte sequence, but the dot after it is no continuation byte.
    EXPECT_EQ(nameFlags("caf\xE9.txt"), 0);
    EXPECT_EQ(nameFlags(""), 0);
}

}  // namespace
