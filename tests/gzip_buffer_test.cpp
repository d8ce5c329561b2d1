// ExtractGzippedBuffer: the first gzip member of a buffer, decoded into the
// caller's array. zlib makes the inputs and, decoding them the plain way in
// one call, says which bytes each input must give. Damaged and truncated
// inputs are not failures: the result is true with the bytes decoded before
// the damage. The one place the library may go beyond zlib is a member that
// libdeflate decodes whole and whose CRC-32 and length vouch for the result.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <zip/zip.h>

#include "support/gzip_samples.h"
#include "support/test_support.h"
#include "support/zlib_control.h"

namespace {

using kestova_test::Bytes;
using orvel::zip::ExtractGzippedBuffer;
using namespace kestova_test;

// How the member around the stream of blockDeclaringTooManyCodes is dressed.
struct Dress {
    // Adds a header check value (FHCRC), right.
    bool headerCrc = false;
    // Added to the trailer's CRC-32: 0 keeps it right.
    std::uint32_t trailerCrcDelta = 0;
    // Replaces the trailer's length when not 0.
    std::uint32_t trailerLength = 0;
};

// A member whose stored block "hello " is followed by a Huffman block that
// declares 288 literal/length codes, two more than the format allows, and
// then encodes "hi" correctly. zlib stops at that block's header, with
// "hello "; libdeflate accepts the block and returns "hello hi".
Bytes blockDeclaringTooManyCodes(Dress dress = Dress())
{
    static const unsigned char deflated[] = {
        0x00, 0x06, 0x00, 0xF9, 0xFF, 0x68, 0x65, 0x6C, 0x6C, 0x6F, 0x20, 0xFD, 0xC0, 0x01, 0x48, 0x10,
        0x00, 0x00, 0x00, 0xA0, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
        0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
        0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
        0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x2D, 0x2C, 0x1F, 0x00};
    Bytes out;
    if (dress.headerCrc) {
        put8(out, 0x1F);                  // ID1
        put8(out, 0x8B);                  // ID2
        put8(out, 8);                     // CM: deflate
        put8(out, 0x02);                  // FLG: FHCRC only
        put32(out, 0);                    // MTIME: none
        put8(out, 0);                     // XFL
        put8(out, 3);                     // OS: Unix
        put16(out, crcOf(out) & 0xFFFF);  // FHCRC: low 16 bits of the header's CRC-32
    } else {
        putPlainHeader(out);
    }
    putBytes(out, Bytes(std::begin(deflated), std::end(deflated)));
    const Bytes whole = textBytes("hello hi");
    put32(out, crcOf(whole) + dress.trailerCrcDelta);  // CRC32 of "hello hi"
    put32(out, dress.trailerLength != 0 ? dress.trailerLength
                                        : static_cast<std::uint32_t>(whole.size()));  // ISIZE
    return out;
}

Bytes withTrailerByteFlipped(Bytes member, std::size_t fromEnd)
{
    member[member.size() - fromEnd] ^= 0x01;
    return member;
}

struct GzipCase {
    std::string name;
    std::function<Bytes()> input;
    // The bytes the call must leave in the output; empty when none.
    std::function<Bytes()> expected;
    // What zlib alone decodes, where that is not expected; unset, the same.
    std::function<Bytes()> zlibGives = nullptr;
};

void PrintTo(const GzipCase& c, std::ostream* os)
{
    *os << c.name;
}

class GzipInputs : public ::testing::TestWithParam<GzipCase> {};

TEST_P(GzipInputs, ReturnsTrueWithTheExpectedBytes)
{
    const Bytes input = GetParam().input();
    const Bytes expected = GetParam().expected();
    // The plain zlib decode agrees with the expectation written in the table.
    ASSERT_EQ(controlInflateGzip(input), GetParam().zlibGives ? GetParam().zlibGives() : expected);

    std::vector<unsigned char> out;
    EXPECT_TRUE(ExtractGzippedBuffer(input.data(), input.size(), &out));
    EXPECT_EQ(out, expected);
}

const Bytes& gzippedText()
{
    static const Bytes member = gzipMember(sampleText());
    return member;
}

INSTANTIATE_TEST_SUITE_P(
    Table, GzipInputs,
    ::testing::Values(
        GzipCase{"one_whole_member", [] { return gzippedText(); }, [] { return sampleText(); }},
        GzipCase{"stored_level_0", [] { return gzipMember(sampleText(), 0); }, [] { return sampleText(); }},
        GzipCase{"best_level_9", [] { return gzipMember(sampleText(), 9); }, [] { return sampleText(); }},
        GzipCase{"empty_data", [] { return gzipMember(Bytes()); }, [] { return Bytes(); }},
        GzipCase{"optional_header_fields", [] { return memberWithHeaderFields(sampleText()); },
                 [] { return sampleText(); }},
        // libdeflate skips the header check value; zlib refuses the header.
        GzipCase{"wrong_header_crc", [] { return memberWithHeaderFields(sampleText(), 1); },
                 [] { return Bytes(); }},
        GzipCase{"two_members_first_only",
                 [] { return concat(gzippedText(), gzipMember(textBytes("second member"))); },
                 [] { return sampleText(); }},
        GzipCase{"trailing_garbage_ignored",
                 [] { return concat(gzippedText(), textBytes("not gzip at all")); },
                 [] { return sampleText(); }},
        // The buffer's last four bytes claim the first member's length, so
        // libdeflate's whole-member result is taken; what follows the member
        // is ignored all the same.
        GzipCase{"trailing_bytes_repeating_the_length",
                 [] {
                     Bytes input = concat(gzippedText(), textBytes("tail"));
                     put32(input, static_cast<std::uint32_t>(sampleText().size()));
                     return input;
                 },
                 [] { return sampleText(); }},
        GzipCase{"cut_inside_header", [] { return prefix(gzippedText(), 6); }, [] { return Bytes(); }},
        GzipCase{"cut_after_header", [] { return prefix(gzippedText(), 10); }, [] { return Bytes(); }},
        GzipCase{"cut_in_the_data", [] { return prefix(gzipMember(sampleText(), 0), 10 + 5 + 1000); },
                 [] { return prefix(sampleText(), 1000); }},
        GzipCase{"cut_in_the_trailer", [] { return prefix(gzippedText(), gzippedText().size() - 3); },
                 [] { return sampleText(); }},
        GzipCase{"wrong_trailer_crc", [] { return withTrailerByteFlipped(gzippedText(), 8); },
                 [] { return sampleText(); }},
        GzipCase{"wrong_trailer_length", [] { return withTrailerByteFlipped(gzippedText(), 4); },
                 [] { return sampleText(); }},
        GzipCase{"damaged_block_after_data", [] { return damagedAfterStoredBlock(); },
                 [] { return textBytes("hello"); }},
        // libdeflate accepts a dynamic block declaring 287 or 288
        // literal/length codes or 31 or 32 distance codes, which zlib
        // refuses. When the member's CRC-32 and length match what libdeflate
        // decoded, that is the data its writer stored, so it is the result.
        GzipCase{"block_declaring_too_many_codes", [] { return blockDeclaringTooManyCodes(); },
                 [] { return textBytes("hello hi"); }, [] { return textBytes("hello "); }},
        // Without that match the stream is damaged, as zlib sees it.
        GzipCase{"too_many_codes_wrong_trailer_crc",
                 [] {
                     Dress dress;
                     dress.trailerCrcDelta = 1;
                     return blockDeclaringTooManyCodes(dress);
                 },
                 [] { return textBytes("hello "); }},
        // A header check value sends the member to zlib, which checks it.
        GzipCase{"too_many_codes_with_header_crc",
                 [] {
                     Dress dress;
                     dress.headerCrc = true;
                     return blockDeclaringTooManyCodes(dress);
                 },
                 [] { return textBytes("hello "); }},
        // libdeflate's result is taken only at the length the buffer's last
        // four bytes claim; here they belong to a second member.
        GzipCase{"too_many_codes_then_a_second_member",
                 [] {
                     return concat(blockDeclaringTooManyCodes(),
                                   gzipMember(textBytes("a second, longer member")));
                 },
                 [] { return textBytes("hello "); }},
        // A length far beyond what this member could inflate to is not
        // believed: zlib decodes as far as it can.
        GzipCase{"too_many_codes_claiming_an_absurd_length",
                 [] {
                     Dress dress;
                     dress.trailerLength = 0xFFFFFFF0u;
                     return blockDeclaringTooManyCodes(dress);
                 },
                 [] { return textBytes("hello "); }},
        GzipCase{"plain_text", [] { return textBytes("just some plain text, no header"); },
                 [] { return Bytes(); }},
        GzipCase{"zlib_wrapped", [] { return zlibStream(sampleText()); }, [] { return Bytes(); }},
        GzipCase{"raw_deflate", [] { return rawDeflate(sampleText()); }, [] { return Bytes(); }},
        GzipCase{"one_byte", [] { return Bytes{0x1F}; }, [] { return Bytes(); }},
        GzipCase{"long_run_of_zeros", [] { return gzipMember(Bytes(8 << 20, 0), 9); },
                 [] { return Bytes(8 << 20, 0); }},
        // The trailer's length field sizes the output up front; when it
        // belongs to something else the output must still come out exact.
        GzipCase{"long_run_then_bytes_claiming_nothing",
                 [] { return concat(gzipMember(Bytes(8 << 20, 0), 9), Bytes(4, 0)); },
                 [] { return Bytes(8 << 20, 0); }},
        GzipCase{"long_run_then_a_small_member",
                 [] { return concat(gzipMember(Bytes(8 << 20, 0), 9), gzipMember(textBytes("x"))); },
                 [] { return Bytes(8 << 20, 0); }},
        GzipCase{"short_text_then_bytes_claiming_more",
                 [] {
                     Bytes input = gzipMember(textBytes("short text"));
                     put32(input, static_cast<std::uint32_t>(input.size() * 1000));
                     return input;
                 },
                 [] { return textBytes("short text"); }},
        GzipCase{"trailer_claims_more_than_a_member_can_hold",
                 [] {
                     Bytes input = gzipMember(sampleText());
                     put32(input, 0xFFFFFFF0u);
                     return input;
                 },
                 [] { return sampleText(); }}),
    [](const ::testing::TestParamInfo<GzipCase>& info) { return info.param.name; });

// The output starts at one and a half times the input and grows when the
// decoder fills it. Data whose decoded length lands on, just before and just
// after that first size checks the growth at its boundary.
TEST(ExtractGzippedBuffer, DecodedLengthAroundTheInitialSize)
{
    // Incompressible bytes followed by zeros: the member grows about one byte
    // per incompressible byte, so some mix lands on each size of interest.
    int checked = 0;
    for (std::size_t length : {1000u, 2000u, 5000u}) {
        for (std::size_t random = length * 2 / 3 - 100; random < length * 2 / 3 + 50; ++random) {
            Bytes data = pseudoRandomBytes(random, 7);
            data.resize(length, 0);
            // Four zero bytes after the member: the trailer gives no size
            // hint, so the output starts at one and a half times the input.
            const Bytes input = concat(gzipMember(data, 9), Bytes(4, 0));
            const std::size_t initial = input.size() + input.size() / 2;
            if (length + 1 < initial || length > initial + 1)
                continue;
            ++checked;
            std::vector<unsigned char> out;
            ASSERT_TRUE(ExtractGzippedBuffer(input.data(), input.size(), &out));
            ASSERT_EQ(out, data) << "decoded length " << length << ", initial size " << initial;
        }
    }
    EXPECT_GE(checked, 3) << "too few data lengths near the initial size were found";
}

TEST(ExtractGzippedBuffer, OldLongerContentsAreReplaced)
{
    const Bytes member = gzipMember(textBytes("short"));
    std::vector<unsigned char> out(1 << 20, 0xAA);
    ASSERT_TRUE(ExtractGzippedBuffer(member.data(), member.size(), &out));
    EXPECT_EQ(out, textBytes("short"));
}

// A trailer claiming more than deflate can inflate the input to is a
// hostile or misplaced length: the call decodes what is there without ever
// reserving the claim, so a few bytes cannot cost gigabytes.
TEST(ExtractGzippedBuffer, AnUnbelievableClaimIsNotAllocated)
{
    Dress absurd;
    absurd.trailerLength = 0xFFFFFFF0u;
    const Bytes inputs[] = {
        concat(gzippedText(), Bytes{0xF0, 0xFF, 0xFF, 0xFF}),
        blockDeclaringTooManyCodes(absurd),
    };
    for (std::size_t i = 0; i < std::size(inputs); ++i) {
        std::vector<unsigned char> out;
        ASSERT_TRUE(ExtractGzippedBuffer(inputs[i].data(), inputs[i].size(), &out)) << "input " << i;
        EXPECT_EQ(out, controlInflateGzip(inputs[i])) << "input " << i;
        // The decoded data is a few kilobytes; the claim is 4 GiB.
        EXPECT_LT(out.capacity(), std::size_t{1} << 24) << "input " << i;
    }
}

// One array reused call after call, as a caller decoding many members does:
// it is decoded into as it stands, so nothing of an earlier result may show
// through a later, shorter or damaged one.
TEST(ExtractGzippedBuffer, ReusedArrayGivesWhatAFreshOneGives)
{
    const Bytes zeros(3 << 20, 0);
    const Bytes inputs[] = {
        gzipMember(zeros, 9),
        prefix(gzipMember(sampleText(), 0), 10 + 5 + 1000),
        gzipMember(pseudoRandomBytes(5 << 20, 3), 1),
        damagedAfterStoredBlock(),
        concat(gzipMember(zeros, 9), Bytes(4, 0)),
        gzippedText(),
        textBytes("plain"),
        gzipMember(zeros, 9),
        // Refused by libdeflate after it has written into the array: zlib
        // then decodes into the same array.
        withTrailerByteFlipped(gzipMember(pseudoRandomBytes(1 << 20, 5, 16)), 8),
        blockDeclaringTooManyCodes(),
        concat(blockDeclaringTooManyCodes(), gzipMember(textBytes("a second, longer member"))),
        gzippedText(),
    };
    std::vector<unsigned char> reused;
    for (std::size_t i = 0; i < std::size(inputs); ++i) {
        std::vector<unsigned char> fresh;
        ASSERT_TRUE(ExtractGzippedBuffer(inputs[i].data(), inputs[i].size(), &fresh));
        ASSERT_TRUE(ExtractGzippedBuffer(inputs[i].data(), inputs[i].size(), &reused));
        ASSERT_EQ(reused, fresh) << "input " << i;
    }
}

TEST(ExtractGzippedBuffer, OldContentsAreDroppedForNonGzipInput)
{
    const Bytes input = textBytes("plain");
    std::vector<unsigned char> out(100, 0xAA);
    ASSERT_TRUE(ExtractGzippedBuffer(input.data(), input.size(), &out));
    EXPECT_TRUE(out.empty());
}

// Bad arguments are the only false results here, and they leave the output
// exactly as it was.
TEST(ExtractGzippedBuffer, BadArgumentsLeaveTheOutputUntouched)
{
    const Bytes member = gzipMember(textBytes("data"));
    const std::vector<unsigned char> old{1, 2, 3};

    std::vector<unsigned char> out = old;
    EXPECT_FALSE(ExtractGzippedBuffer(member.data(), 0, &out));
    EXPECT_EQ(out, old);

    out = old;
    EXPECT_FALSE(ExtractGzippedBuffer(nullptr, member.size(), &out));
    EXPECT_EQ(out, old);

    EXPECT_FALSE(ExtractGzippedBuffer(member.data(), member.size(), nullptr));
}

// Every cut of a member decodes to a prefix of its data; once the cut
// reaches the trailer, to all of it.
TEST(ExtractGzippedBuffer, EveryCutGivesWhatZlibGives)
{
    const Bytes data = pseudoRandomBytes(3000, 11, 16);
    const Bytes member = gzipMember(data, 6);
    for (std::size_t cut = 1; cut <= member.size(); ++cut) {
        const Bytes input = prefix(member, cut);
        std::vector<unsigned char> out;
        ASSERT_TRUE(ExtractGzippedBuffer(input.data(), input.size(), &out)) << cut;
        ASSERT_EQ(out, controlInflateGzip(input)) << "cut at " << cut;
        ASSERT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << cut;
        if (cut > member.size() - 8) {
            ASSERT_EQ(out.size(), data.size()) << cut;
        }
    }
}

}  // namespace
