// ExtractGzippedBuffer: the first gzip member of a buffer, decoded into the
// caller's array. zlib makes the inputs and, decoding them the plain way in
// one call, says which bytes each input must give. Damaged and truncated
// inputs are not failures: the result is true with the bytes decoded before
// the damage. The one place the library may go beyond zlib is a member that
// libdeflate decodes whole and whose CRC-32 and length vouch for the result.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <string>

#include <zip/zip.h>

#include "support/child_process.h"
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
    putBytes(out, deflateDeclaringTooManyCodes());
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

// The member with its trailer's length field (ISIZE) replaced by claimed.
Bytes claiming(Bytes member, std::uint64_t claimed)
{
    member.resize(member.size() - 4);
    put32(member, static_cast<std::uint32_t>(claimed));
    return member;
}

// A member whose trailer claims times its own size, the most deflate could
// inflate it to being 1032 times.
Bytes claimingTimesItsSize(const Bytes& member, std::uint64_t times)
{
    return claiming(member, member.size() * times);
}

// Incompressible bytes then a long run of zeros: the member inflates a few
// hundred times over, well past what a trailer is believed for at first.
Bytes mostlyZeros()
{
    Bytes data = pseudoRandomBytes(1000, 12);
    data.resize(std::size_t{1} << 20, 0);
    return data;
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
        // A trailer may claim up to what deflate could inflate the input to;
        // the output is decoded only as far as the data really goes.
        GzipCase{"incompressible_claiming_a_thousand_times_its_size",
                 [] { return claimingTimesItsSize(gzipMember(pseudoRandomBytes(2000, 13), 0), 1000); },
                 [] { return pseudoRandomBytes(2000, 13); }},
        GzipCase{"long_run_claiming_more_than_it_holds",
                 [] { return claimingTimesItsSize(gzipMember(Bytes(256 << 10, 0), 9), 1000); },
                 [] { return Bytes(256 << 10, 0); }},
        // A true claim far above the input is reached window by window.
        GzipCase{"inflating_hundreds_of_times_with_a_true_claim", [] { return gzipMember(mostlyZeros(), 9); },
                 [] { return mostlyZeros(); }},
        GzipCase{"inflating_hundreds_of_times_claiming_one_byte_more",
                 [] { return claiming(gzipMember(mostlyZeros(), 9), mostlyZeros().size() + 1); },
                 [] { return mostlyZeros(); }},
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

struct ClaimCase {
    std::string name;
    std::function<Bytes()> input;
};

void PrintTo(const ClaimCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostileClaim : public ::testing::TestWithParam<ClaimCase> {};

// The most resident memory a call may add beyond its output: the decoder's
// state, the allocator's and the kernel's rounding (a large page is 2 MiB),
// and what is written ahead of a decoder that has not yet shown how far the
// data goes (a few MiB for these inputs). A call that zero-fills a claim of
// 100 MiB or more is far past it.
constexpr int kResidentSlackMiB = 16;

// The peak resident size of this process, in KiB.
long peakResidentKiB()
{
    rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A trailer that lies about the length costs the memory of the data really
// decoded, not of the claim: measured as the growth of the peak resident
// size in a child, where the rest of the test program's history is not.
TEST_P(HostileClaim, CostsNoMoreMemoryThanTheRealOutput)
{
    // valgrind's own memory makes the resident size say nothing of ours.
    if (underValgrind())
        GTEST_SKIP() << "resident size is not ours under valgrind";
    const int result = runInChild(ChildLimits(), [&] {
        const Bytes input = GetParam().input();
        std::vector<unsigned char> out;
        const long before = peakResidentKiB();
        if (!ExtractGzippedBuffer(input.data(), input.size(), &out))
            return 255;
        const long added = peakResidentKiB() - before - static_cast<long>(out.size() >> 10);
        // Checked afterwards: zlib's control may size its output from the claim.
        if (out != controlInflateGzip(input))
            return 255;
        // In MiB, so that it fits an exit status.
        return static_cast<int>(std::min<long>(std::max<long>(added, 0) >> 10, 254));
    });
    ASSERT_NE(result, 255) << "the call failed or gave the wrong bytes";
    ASSERT_GE(result, 0) << "the child did not exit";
    EXPECT_LE(result, kResidentSlackMiB) << "MiB added beyond the decoded data";
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileClaim,
    ::testing::Values(
        // Past what deflate could inflate a kilobyte to: never believed.
        ClaimCase{
            "a_kilobyte_claiming_a_gigabyte",
            [] { return claiming(gzipMember(pseudoRandomBytes(1000, 14), 0), std::uint64_t{1} << 30); }},
        // Believable from the input's size alone, and false.
        ClaimCase{"incompressible_claiming_a_thousand_times_its_size",
                  [] { return claimingTimesItsSize(gzipMember(pseudoRandomBytes(128 << 10, 15), 0), 1000); }},
        ClaimCase{
            "text_claiming_two_hundred_times_its_size",
            [] { return claimingTimesItsSize(gzipMember(pseudoRandomBytes(1 << 20, 16, 16), 9), 200); }},
        ClaimCase{"damaged_at_once_claiming_a_thousand_times_its_size",
                  [] {
                      Bytes input =
                          claimingTimesItsSize(gzipMember(pseudoRandomBytes(128 << 10, 17), 0), 1000);
                      input[11] ^= 0xFF;  // LEN of the first stored block: no longer NLEN's complement
                      return input;
                  }}),
    [](const ::testing::TestParamInfo<ClaimCase>& info) { return info.param.name; });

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
