// CalculateCrc32: the CRC-32 of gzip and ZIP, chainable. Known vectors pin
// the polynomial and the pre- and post-conditioning; zlib is the control
// for everything else.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include <zip/zip.h>
#include <zlib.h>

#include "support/test_support.h"

namespace {

using namespace kestova_test;
using orvel::zip::CalculateCrc32;

unsigned long crcOfText(const std::string& text)
{
    return CalculateCrc32(0, reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
}

struct KnownVector {
    std::string text;
    unsigned long crc;
};

void PrintTo(const KnownVector& v, std::ostream* os)
{
    *os << '"' << v.text << '"';
}

class Crc32Vectors : public ::testing::TestWithParam<KnownVector> {};

TEST_P(Crc32Vectors, MatchesTheKnownValue)
{
    EXPECT_EQ(crcOfText(GetParam().text), GetParam().crc);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Crc32Vectors,
    ::testing::Values(KnownVector{"", 0x00000000}, KnownVector{"a", 0xE8B7BE43},
                      KnownVector{"abc", 0x352441C2}, KnownVector{"123456789", 0xCBF43926},
                      KnownVector{"The quick brown fox jumps over the lazy dog", 0x414FA339}));

TEST(CalculateCrc32, ChainedPiecesEqualOneCall)
{
    const Bytes data = pseudoRandomBytes(5000, 42);
    const unsigned long whole = CalculateCrc32(0, data.data(), static_cast<int>(data.size()));
    for (std::size_t split = 0; split <= data.size(); split += 97) {
        const unsigned long first = CalculateCrc32(0, data.data(), static_cast<int>(split));
        const unsigned long chained =
            CalculateCrc32(first, data.data() + split, static_cast<int>(data.size() - split));
        ASSERT_EQ(chained, whole) << "split at " << split;
    }
}

TEST(CalculateCrc32, AgreesWithZlib)
{
    const Bytes data = pseudoRandomBytes(1 << 20, 9);
    EXPECT_EQ(CalculateCrc32(0x12345678, data.data(), static_cast<int>(data.size())),
              crc32(0x12345678, data.data(), static_cast<uInt>(data.size())));
}

// Every length from 0 to 300 at every alignment up to 16, and running values
// with bits above the 32nd (zlib drops them): the fast paths of the CRC code
// and their tails all agree with zlib.
TEST(CalculateCrc32, AgreesWithZlibAtEveryLengthAndAlignment)
{
    const Bytes data = pseudoRandomBytes(400, 10);
    const unsigned long starts[] = {0, 0xFFFFFFFFul, 0x1234567887654321ul, 0x100000000ul};
    for (const unsigned long start : starts) {
        for (std::size_t offset = 0; offset < 16; ++offset) {
            for (std::size_t length = 0; length <= 300; ++length) {
                ASSERT_EQ(CalculateCrc32(start, data.data() + offset, static_cast<int>(length)),
                          crc32(start, data.data() + offset, static_cast<uInt>(length)))
                    << "start " << start << " offset " << offset << " length " << length;
            }
        }
    }
}

struct ArgumentCase {
    std::string name;
    unsigned long crc;
    bool nullData;
    int count;
    unsigned long expected;
};

void PrintTo(const ArgumentCase& c, std::ostream* os)
{
    *os << c.name;
}

class Crc32Arguments : public ::testing::TestWithParam<ArgumentCase> {};

// Counts of no data return the running value (modulo 2^32), as zlib's crc32
// does for 0; a negative count reads nothing at all. Null data gives 0
// whatever the count, as zlib's crc32 gives the start value for it.
TEST_P(Crc32Arguments, ReturnWithoutReadingTheData)
{
    const unsigned char bytes[4] = {'x', 'y', 'z', 'w'};
    const ArgumentCase& c = GetParam();
    EXPECT_EQ(CalculateCrc32(c.crc, c.nullData ? nullptr : bytes, c.count), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Crc32Arguments,
    ::testing::Values(ArgumentCase{"zero_count", 0xCBF43926, false, 0, 0xCBF43926},
                      ArgumentCase{"zero_count_bits_above_32", 0x1CBF43926ul, false, 0, 0xCBF43926},
                      ArgumentCase{"minus_one", 0xCBF43926, false, -1, 0xCBF43926},
                      ArgumentCase{"minus_one_from_zero", 0, false, -1, 0},
                      ArgumentCase{"most_negative", 0xCBF43926, false, INT_MIN, 0xCBF43926},
                      ArgumentCase{"negative_bits_above_32", 0x1CBF43926ul, false, -4, 0xCBF43926},
                      ArgumentCase{"null_data", 0xCBF43926, true, 10, 0},
                      ArgumentCase{"null_data_zero_count", 0xCBF43926, true, 0, 0},
                      ArgumentCase{"null_data_negative_count", 0xCBF43926, true, -1, 0}),
    [](const ::testing::TestParamInfo<ArgumentCase>& info) { return info.param.name; });

}  // namespace
