// ExtractGzippedFile with a progress callback: the destination is replaced
// only by a whole first member, and a cancel at any report leaves it as it
// was; either way no new file stays beside it. Both decoders are used: a
// plain member of a regular file is mapped, one with a header check
// streams through zlib.
#include <dirent.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zip/zip.h>

#include "support/gzip_samples.h"
#include "support/test_support.h"
#include "support/zlib_control.h"

namespace {

using namespace kestova_test;
using orvel::zip::Error;
using orvel::zip::ErrorCode;
using orvel::zip::ExtractGzippedFile;
using orvel::zip::Progress;
using orvel::zip::ProgressCallback;

const Bytes kOldDestination = textBytes("what was there before");

// Data that passes two 4 MiB reports.
const Bytes& largeData()
{
    static const Bytes data = pseudoRandomBytes(std::size_t{9} << 20, 7, 16);
    return data;
}

// The large members, made once: compressing them is most of the test's time.
const Bytes& plainMember()
{
    static const Bytes member = gzipMember(largeData(), 1);
    return member;
}

const Bytes& memberWithHeaderCheck()
{
    static const Bytes member = memberWithHeaderFields(largeData());
    return member;
}

// The names in folder other than "." and "..".
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(listing);
    return names;
}

struct InputCase {
    const char* name;
    Bytes (*input)();
    ErrorCode code;  // None: decoded whole, the destination replaced
};

void PrintTo(const InputCase& c, std::ostream* out)
{
    *out << c.name;
}

const InputCase kInputs[] = {
    {"AMappedMember", [] { return plainMember(); }, ErrorCode::None},
    {"AStreamedMember", [] { return memberWithHeaderCheck(); }, ErrorCode::None},
    {"CutShortInItsData", [] { return prefix(plainMember(), 1 << 20); }, ErrorCode::DamagedData},
    {"CutShortInItsTrailer",
     [] {
         const Bytes whole = gzipMember(sampleText());
         return prefix(whole, whole.size() - 3);
     },
     ErrorCode::DamagedData},
    {"DamagedAfterAStoredBlock", damagedAfterStoredBlock, ErrorCode::DamagedData},
    {"PlainText", [] { return textBytes("plain text, no gzip"); }, ErrorCode::NotGzipData},
    {"AZlibStream", [] { return zlibStream(sampleText()); }, ErrorCode::NotGzipData},
};

class GzipFileWithProgress : public ::testing::TestWithParam<InputCase> {};

TEST_P(GzipFileWithProgress, ReplacesTheDestinationOnlyWithAWholeMember)
{
    const InputCase& row = GetParam();
    TempDir dir;
    const Bytes input = row.input();
    writeFile(dir / "in.gz", input);
    makeFolders(dir / "out");
    writeFile(dir / "out/file", kOldDestination);

    std::vector<Progress> reports;
    const ProgressCallback progress = [&](const Progress& report) {
        reports.push_back(report);
        return true;
    };
    Error error;
    const bool decoded = ExtractGzippedFile(U(dir / "in.gz"), U(dir / "out/file"), progress, &error);
    EXPECT_EQ(decoded, row.code == ErrorCode::None);
    EXPECT_EQ(error.code, row.code) << error.message();
    EXPECT_EQ(namesIn(dir / "out"), std::vector<std::string>{"file"});
    if (row.code != ErrorCode::None) {
        EXPECT_TRUE(readFile(dir / "out/file") == kOldDestination);
        return;
    }
    const Bytes output = readFile(dir / "out/file");
    EXPECT_TRUE(output == largeData());
    // A start, an end counting every byte, and the same entry throughout.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front().bytesDone, 0u);
    EXPECT_EQ(reports.front().entriesDone, 0u);
    EXPECT_EQ(reports.back().bytesDone, output.size());
    EXPECT_EQ(reports.back().entriesDone, 1u);
    for (const Progress& report : reports) {
        EXPECT_EQ(report.entriesTotal, 1u);
        EXPECT_EQ(report.current.utf8(), dir / "out/file");
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, GzipFileWithProgress, ::testing::ValuesIn(kInputs),
                         [](const ::testing::TestParamInfo<InputCase>& info) { return info.param.name; });

// A cancel at each report in turn, the last one (before the rename)
// included, for both decoders.
TEST(GzipFileWithProgress, ACancelAtAnyReportLeavesTheDestinationAsItWas)
{
    for (const InputCase& row : {kInputs[0], kInputs[1]}) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        writeFile(dir / "in.gz", row.input());
        makeFolders(dir / "out");
        std::size_t reportCount = 0;
        const ProgressCallback counting = [&](const Progress&) {
            ++reportCount;
            return true;
        };
        ASSERT_TRUE(ExtractGzippedFile(U(dir / "in.gz"), U(dir / "out/counted"), counting, nullptr));
        ::unlink((dir / "out/counted").c_str());
        for (std::size_t stopAt = 1; stopAt <= reportCount; ++stopAt) {
            SCOPED_TRACE(stopAt);
            writeFile(dir / "out/file", kOldDestination);
            std::size_t seen = 0;
            const ProgressCallback stopping = [&](const Progress&) { return ++seen < stopAt; };
            Error error;
            EXPECT_FALSE(ExtractGzippedFile(U(dir / "in.gz"), U(dir / "out/file"), stopping, &error));
            EXPECT_EQ(error.code, ErrorCode::Cancelled);
            EXPECT_EQ(seen, stopAt);
            EXPECT_TRUE(readFile(dir / "out/file") == kOldDestination);
            EXPECT_EQ(namesIn(dir / "out"), std::vector<std::string>{"file"});
        }
    }
}

}  // namespace
