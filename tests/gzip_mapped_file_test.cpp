// ExtractGzippedFile of a regular file whose member checks out (its
// trailer's length the decoded length, its CRC-32 matching) is decoded by
// libdeflate from a copy of the source into a mapping of the output;
// anything else streams through zlib. Either way the file gets the bytes
// and the result ExtractGzippedBuffer gives for the same input, which is
// the control here: for files from gzip, several members, bytes after the
// member, a member cut short, and a member that only libdeflate decodes
// (which streaming alone, through zlib, calls damaged).
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <zip/zip.h>

#include "support/child_process.h"
#include "support/file_tree.h"
#include "support/gzip_samples.h"
#include "support/test_support.h"
#include "support/zlib_control.h"

namespace {

using namespace kestova_test;
using orvel::zip::Error;
using orvel::zip::ErrorCode;
using orvel::zip::ExtractGzippedBuffer;
using orvel::zip::ExtractGzippedFile;

// Text of a few hundred kilobytes: numbered lines.
Bytes lines(std::size_t count)
{
    std::string text;
    for (std::size_t line = 0; line < count; ++line)
        text += "line " + std::to_string(line * 7919 % 100003) + " of the text to decode\n";
    return textBytes(text);
}

// The member of "hello hi" that only libdeflate decodes, its trailer right.
Bytes memberOnlyLibdeflateDecodes()
{
    Bytes out;
    putPlainHeader(out);
    out = concat(out, deflateDeclaringTooManyCodes());
    const Bytes whole = textBytes("hello hi");
    put32(out, crcOf(whole));                              // CRC32
    put32(out, static_cast<std::uint32_t>(whole.size()));  // ISIZE
    return out;
}

// The gzip program's own output for data, written beside it.
Bytes fromGzipProgram(const TempDir& dir, const Bytes& data)
{
    writeFile(dir / "plain", data);
    EXPECT_EQ(runCommand("gzip -c -9 " + shellQuote(dir / "plain") + " > " + shellQuote(dir / "plain.gz")),
              0);
    return readFile(dir / "plain.gz");
}

struct Case {
    const char* name;
    std::function<Bytes(const TempDir&)> input;
    Bytes expected;  // what the destination holds
    ErrorCode code;
    bool large = false;  // megabytes: not under valgrind
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

const Case kCases[] = {
    {"from_gzip", [](const TempDir& dir) { return fromGzipProgram(dir, lines(20000)); }, lines(20000),
     ErrorCode::None},
    {"from_gzip_past_nine_megabytes", [](const TempDir& dir) { return fromGzipProgram(dir, lines(260000)); },
     lines(260000), ErrorCode::None, true},
    {"two_members", [](const TempDir&) { return concat(gzipMember(lines(3000)), gzipMember(lines(10))); },
     lines(3000), ErrorCode::None},
    {"two_members_of_the_same_length",
     [](const TempDir&) { return concat(gzipMember(lines(3000)), gzipMember(lines(3000), 1)); }, lines(3000),
     ErrorCode::None},
    {"bytes_after_the_member",
     [](const TempDir&) { return concat(gzipMember(lines(3000)), textBytes("tail")); }, lines(3000),
     ErrorCode::None},
    {"cut_short",
     [](const TempDir&) {
         const Bytes member = gzipMember(pseudoRandomBytes(200000, 5));
         return prefix(member, member.size() - 5);
     },
     pseudoRandomBytes(200000, 5), ErrorCode::DamagedData},
    {"only_libdeflate_decodes", [](const TempDir&) { return memberOnlyLibdeflateDecodes(); },
     textBytes("hello hi"), ErrorCode::None},
    {"empty_member", [](const TempDir&) { return gzipMember(Bytes()); }, Bytes(), ErrorCode::None},
};

class MappedGzipFile : public ::testing::TestWithParam<Case> {};

TEST_P(MappedGzipFile, GivesWhatTheBufferCallGives)
{
    if (GetParam().large && underValgrind())
        GTEST_SKIP() << "megabytes of inflate: the sanitizer build runs this";
    TempDir dir;
    const Bytes input = GetParam().input(dir);
    writeFile(dir / "in.gz", input);

    Error fileError;
    const bool fileOk = ExtractGzippedFile(U(dir / "in.gz"), U(dir / "out"), &fileError);
    std::vector<unsigned char> buffer;
    Error bufferError;
    const bool bufferOk = ExtractGzippedBuffer(input.data(), input.size(), &buffer, &bufferError);

    EXPECT_EQ(fileOk, bufferOk);
    EXPECT_EQ(fileError.code, bufferError.code);
    EXPECT_EQ(fileError.code, GetParam().code);
    const Bytes written = readFile(dir / "out");
    EXPECT_TRUE(written == buffer) << written.size() << " bytes, the buffer " << buffer.size();
    // A cut-short member gives a prefix of its data, however much of it.
    if (GetParam().code == ErrorCode::None) {
        EXPECT_TRUE(written == GetParam().expected);
    } else {
        EXPECT_TRUE(std::equal(written.begin(), written.end(), GetParam().expected.begin()));
    }
    EXPECT_EQ(leftovers(dir.path(), {"in.gz", "out", "plain", "plain.gz"}), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Inputs, MappedGzipFile, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A disk that cannot hold the output: DiskFull, nothing new beside the
// destination, and the old destination as it was.
TEST(MappedGzipFile, FullDiskLeavesTheOldDestination)
{
    TempDir dir;
    const Bytes decoded = lines(40000);
    writeFile(dir / "in.gz", gzipMember(decoded));
    const Bytes previous = textBytes("the old destination");
    writeFile(dir / "out", previous);
    const std::vector<std::string> before = listTree(dir.path());

    ChildLimits limits;
    limits.fileSizeLimit = decoded.size() / 2;
    const int result = runInChild(limits, [&] {
        Error error;
        if (ExtractGzippedFile(U(dir / "in.gz"), U(dir / "out"), &error))
            return 100;
        return static_cast<int>(error.code);
    });
    EXPECT_EQ(result, static_cast<int>(ErrorCode::DiskFull));
    EXPECT_EQ(listTree(dir.path()), before);
    EXPECT_TRUE(readFile(dir / "out") == previous);
}

}  // namespace
