// orvel_ustring: UTF-8 conversion in both directions, lossless for names
// that are not valid UTF-8, and the few string operations the library uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <utils/ustring.h>

using orvel::utils::orvel_ustring;

namespace {

// Checks that orvel_ustring, which holds 16-bit units, gives back the bytes it was built from. A
// table pairs byte strings with the units they must decode to, and a parameterized test takes each
// row there and back; a nested loop then does the round trip for two-byte strings without zeros. A
// byte that isn't part of valid UTF-8 is held as 0xDC00 plus its value, which utf8() turns back
// into that byte. The other tests cover null pointers and the string operations.
struct ByteCase {
    const char* label;
    std::string bytes;
    std::vector<unsigned short> units;  // expected 16-bit form
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ByteCase.
void PrintTo(const ByteCase& c, std::ostream* out)
{
    *out << c.label;
}

std::vector<unsigned short> unitsOf(const orvel_ustring& s)
{
    return std::vector<unsigned short>(s.c_str(), s.c_str() + s.length());
}

// A rejected sequence is escaped byte by byte, and decoding resumes at the next byte. In C9 CD BB,
// C9 lacks its continuation byte and becomes 0xDCC9, then CD BB decodes to (0x0D << 6) | 0x3B =
// 0x037B.
const ByteCase kByteCases[] = {
    {"ascii", "docs/readme.txt", {'d', 'o', 'c', 's', '/', 'r', 'e', 'a', 'd', 'm', 'e', '.', 't', 'x', 't'}},
    {"two-byte UTF-8", "caf\xC3\xA9", {'c', 'a', 'f', 0xE9}},
    {"three-byte UTF-8", "\xE2\x82\xAC", {0x20AC}},
    {"four-byte UTF-8 becomes a surrogate pair", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
    {"Windows-1252 byte", "caf\xE9", {'c', 'a', 'f', 0xDCE9}},
    {"CP437 box drawing", "\xB3\xC4", {0xDCB3, 0xDCC4}},
    {"CP437 bytes that form a valid pair", "\xC9\xCD\xBB", {0xDCC9, 0x037B}},
    {"lone continuation byte", "a\x80z", {'a', 0xDC80, 'z'}},
    {"overlong slash", "\xC0\xAF", {0xDCC0, 0xDCAF}},
    {"encoded surrogate", "\xED\xA0\x80", {0xDCED, 0xDCA0, 0xDC80}},
    {"past U+10FFFF", "\xF4\x90\x80\x80", {0xDCF4, 0xDC90, 0xDC80, 0xDC80}},
    {"sequence cut short", "\xE2\x82", {0xDCE2, 0xDC82}},
    {"0xFF", "\xFF", {0xDCFF}},
    {"empty", "", {}},
};

class UstringBytes : public ::testing::TestWithParam<ByteCase> {};

TEST_P(UstringBytes, DecodesToExpectedUnitsAndBackToTheSameBytes)
{
    const ByteCase& c = GetParam();
    const orvel_ustring fromPointer(c.bytes.c_str());
    const orvel_ustring fromString(c.bytes);
    EXPECT_EQ(unitsOf(fromPointer), c.units);
    EXPECT_EQ(unitsOf(fromString), c.units);
    EXPECT_EQ(fromPointer.utf8(), c.bytes);
    // Goes through the constructor that takes units up to a zero, so escaped bytes must survive a
    // copy by pointer too.
    EXPECT_EQ(orvel_ustring(fromPointer.c_str()).utf8(), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, UstringBytes, ::testing::ValuesIn(kByteCases), [](const auto& info) {
    std::string name;
    // GoogleTest takes only letters, digits and underscores in these names, and they must be
    // unique, so two labels may not differ in punctuation alone.
    for (const char* p = info.param.label; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

TEST(Ustring, EveryByteStringOfLengthTwoSurvivesTheRoundTrip)
{
    // Exhaustive over two bytes: every mix of valid and invalid lead and
    // continuation bytes.
    for (int first = 1; first < 256; ++first) {
        for (int second = 1; second < 256; ++second) {
            const std::string bytes{static_cast<char>(first), static_cast<char>(second)};
            // ASSERT stops at the first bad pair instead of reporting thousands.
            ASSERT_EQ(orvel_ustring(bytes).utf8(), bytes) << first << "," << second;
        }
    }
}

TEST(Ustring, LoneSurrogatesFromUnitsBecomeReplacementCharacters)
{
    const unsigned short units[] = {'a', 0xD800, 'b', 0xDC10, 0};
    // 0xDC10 lies below 0xDC80 to 0xDCFF, the units that stand for raw bytes, so it is replaced
    // like 0xD800. The literal is split because "\xBDb" would read the b as a hex digit.
    EXPECT_EQ(orvel_ustring(units).utf8(),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

TEST(Ustring, NullPointersGiveEmptyStrings)
{
    EXPECT_TRUE(orvel_ustring(static_cast<const char*>(nullptr)).empty());
    EXPECT_TRUE(orvel_ustring(static_cast<const unsigned short*>(nullptr)).empty());
    EXPECT_EQ(orvel_ustring().c_str()[0], 0);
}

TEST(Ustring, SubstrStopsAtTheEnd)
{
    const orvel_ustring s("abcdef");
    EXPECT_EQ(s.substr(2, 3).utf8(), "cde");
    EXPECT_EQ(s.substr(4).utf8(), "ef");
    EXPECT_EQ(s.substr(4, 100).utf8(), "ef");
    // A start equal to the length, or past it, gives an empty string.
    EXPECT_TRUE(s.substr(6).empty());
    EXPECT_TRUE(s.substr(60).empty());
}

TEST(Ustring, CompareOrdersByCodeUnits)
{
    EXPECT_EQ(orvel_ustring("abc").compare(orvel_ustring("abc")), 0);
    EXPECT_LT(orvel_ustring("ab").compare(orvel_ustring("abc")), 0);
    EXPECT_GT(orvel_ustring("abd").compare(orvel_ustring("abc")), 0);
    // 'B' is 0x42 and 'a' is 0x61, so no case folding or locale order applies.
    EXPECT_LT(orvel_ustring("B").compare(orvel_ustring("a")), 0);
    EXPECT_TRUE(orvel_ustring("a") < orvel_ustring("b"));
}

TEST(Ustring, AppendKeepsTheTerminator)
{
    orvel_ustring s("a");
    s += orvel_ustring("/b");
    s += static_cast<unsigned short>('c');
    EXPECT_EQ(s.utf8(), "a/bc");
    EXPECT_EQ(s.length(), 4u);
    EXPECT_EQ(s.c_str()[4], 0);
    EXPECT_EQ(s[3], 'c');
}

}  // namespace
