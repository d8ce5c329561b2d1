// The gzip calls with an Error*: false, with the reason, for damaged,
// truncated and non-gzip input, with the same output as the calls without
// it, whose results stay as they were (true with what was decoded). File
// failures come from real causes: a missing file, an unprivileged user, a
// full disk.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zip/zip.h>

#include "support/child_process.h"
#include "support/gzip_samples.h"
#include "support/test_support.h"
#include "support/zlib_control.h"

using namespace kestova_test;
using orvel::zip::Error;
using orvel::zip::ErrorCode;
using orvel::zip::ExtractGzippedBuffer;
using orvel::zip::ExtractGzippedFile;

namespace {

Bytes member()
{
    return gzipMember(sampleText());
}

// A copy of data with the byte at index (from the end when negative)
// changed.
Bytes changedAt(Bytes data, long index)
{
    data[index >= 0 ? static_cast<std::size_t>(index) : data.size() - static_cast<std::size_t>(-index)] ^=
        0x55;
    return data;
}

struct InputCase {
    const char* name;
    std::function<Bytes()> input;
    ErrorCode code;  // None: the first member decoded whole
};

// By name: printing the raw bytes would read the padding, which memcheck
// counts as an error in every child the test forks.
void PrintTo(const InputCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::vector<InputCase>& inputCases()
{
    static const std::vector<InputCase> table = {
        {"AWholeMember", member, ErrorCode::None},
        {"AMemberWithBytesAfterIt", [] { return concat(member(), textBytes("after")); }, ErrorCode::None},
        {"TwoMembers", [] { return concat(member(), member()); }, ErrorCode::None},
        {"DamagedAfterAStoredBlock", damagedAfterStoredBlock, ErrorCode::DamagedData},
        {"CutShortInItsData", [] { return prefix(member(), member().size() / 2); }, ErrorCode::DamagedData},
        {"CutShortInItsTrailer", [] { return prefix(member(), member().size() - 3); },
         ErrorCode::DamagedData},
        {"CutShortInItsHeader", [] { return prefix(member(), 5); }, ErrorCode::DamagedData},
        {"OnlyItsFirstByte", [] { return prefix(member(), 1); }, ErrorCode::DamagedData},
        {"AWrongCrc", [] { return changedAt(member(), -8); }, ErrorCode::DamagedData},
        {"AWrongLength", [] { return changedAt(member(), -4); }, ErrorCode::DamagedData},
        {"AWrongHeaderCheck", [] { return memberWithHeaderFields(sampleText(), 1); }, ErrorCode::DamagedData},
        {"PlainText", [] { return textBytes("plain text, no gzip"); }, ErrorCode::NotGzipData},
        {"AZlibStream", [] { return zlibStream(sampleText()); }, ErrorCode::NotGzipData},
        {"AnUnknownMethod", [] { return changedAt(member(), 2); }, ErrorCode::NotGzipData},
    };
    return table;
}

class GzipInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(GzipInput, FromMemoryTellsTheWholeTruthWithTheOldOutput)
{
    const InputCase& row = GetParam();
    const Bytes input = row.input();
    std::vector<unsigned char> oldOutput;
    EXPECT_TRUE(ExtractGzippedBuffer(input.data(), input.size(), &oldOutput));
    std::vector<unsigned char> output;
    Error error;
    error.code = ErrorCode::Cancelled;
    EXPECT_EQ(ExtractGzippedBuffer(input.data(), input.size(), &output, &error), row.code == ErrorCode::None);
    EXPECT_EQ(error.code, row.code) << error.message();
    EXPECT_EQ(error.systemError, 0);
    EXPECT_TRUE(output == oldOutput);
    EXPECT_TRUE(output == controlInflateGzip(input));
    // A null error is allowed.
    std::vector<unsigned char> again;
    EXPECT_EQ(ExtractGzippedBuffer(input.data(), input.size(), &again, nullptr), row.code == ErrorCode::None);
}

TEST_P(GzipInput, FromAFileTellsTheWholeTruthWithTheOldOutput)
{
    const InputCase& row = GetParam();
    TempDir dir;
    writeFile(dir / "in.gz", row.input());
    EXPECT_TRUE(ExtractGzippedFile(U(dir / "in.gz"), U(dir / "old")));
    Error error;
    EXPECT_EQ(ExtractGzippedFile(U(dir / "in.gz"), U(dir / "new"), &error), row.code == ErrorCode::None);
    EXPECT_EQ(error.code, row.code) << error.message();
    EXPECT_EQ(error.path.utf8(), row.code == ErrorCode::None ? std::string() : dir / "in.gz");
    // What was decoded before the damage is in place, as the old call puts it.
    EXPECT_TRUE(readFile(dir / "new") == readFile(dir / "old"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, GzipInput, ::testing::ValuesIn(inputCases()),
                         [](const ::testing::TestParamInfo<InputCase>& info) { return info.param.name; });

TEST(GzipArguments, NullAndEmptyAreInvalidArguments)
{
    const Bytes input = member();
    struct Row {
        const char* name;
        const unsigned char* data;
        std::uint64_t length;
        bool withOutput;
    };
    for (const Row& row :
         {Row{"no length", input.data(), 0, true}, Row{"no data", nullptr, 10, true},
          Row{"no data, no length", nullptr, 0, true}, Row{"no output", input.data(), 10, false}}) {
        SCOPED_TRACE(row.name);
        std::vector<unsigned char> output{1, 2, 3};
        std::vector<unsigned char>* out = row.withOutput ? &output : nullptr;
        EXPECT_FALSE(ExtractGzippedBuffer(row.data, row.length, out));
        Error error;
        EXPECT_FALSE(ExtractGzippedBuffer(row.data, row.length, out, &error));
        EXPECT_EQ(error.code, ErrorCode::InvalidArgument);
        EXPECT_EQ(output, (std::vector<unsigned char>{1, 2, 3}));
    }
}

// File failures, each in a child that may drop its privileges or have a
// file-size limit; the old call's result is false for each, as before.
struct FileCase {
    const char* name;
    ChildLimits limits;
    std::function<void(const TempDir&)> setup;
    const char* source;       // in the test's folder
    const char* destination;  // in the test's folder
    ErrorCode code;
    int systemError;
    bool pathIsSource;
};

// By name: printing the raw bytes would read the padding, which memcheck
// counts as an error in every child the test forks.
void PrintTo(const FileCase& c, std::ostream* out)
{
    *out << c.name;
}

ChildLimits unprivileged()
{
    ChildLimits limits;
    limits.dropPrivileges = true;
    return limits;
}

ChildLimits fileSizeLimit(std::uint64_t bytes)
{
    ChildLimits limits;
    limits.fileSizeLimit = bytes;
    return limits;
}

void gzipIn(const TempDir& dir)
{
    writeFile(dir / "in.gz", member());
}

const std::vector<FileCase>& fileCases()
{
    static const std::vector<FileCase> table = {
        {"AMissingSource", ChildLimits(), [](const TempDir&) {}, "gone.gz", "out", ErrorCode::NotFound,
         ENOENT, true},
        {"ASourceThatIsAFolder", ChildLimits(), [](const TempDir& dir) { makeFolders(dir / "folder"); },
         "folder", "out", ErrorCode::NotRegularFile, EISDIR, true},
        {"AnEmptySource", ChildLimits(), [](const TempDir& dir) { writeFile(dir / "empty", Bytes()); },
         "empty", "out", ErrorCode::NotGzipData, 0, true},
        {"ASourceItsUserMayNotRead", unprivileged(),
         [](const TempDir& dir) {
             gzipIn(dir);
             ::chmod((dir / "in.gz").c_str(), 0);
         },
         "in.gz", "out", ErrorCode::PermissionDenied, EACCES, true},
        {"ADestinationInAMissingFolder", ChildLimits(), gzipIn, "in.gz", "missing/out", ErrorCode::NotFound,
         ENOENT, false},
        {"ADestinationInAFolderWithoutWritePermission", unprivileged(),
         [](const TempDir& dir) {
             gzipIn(dir);
             makeFolders(dir / "ro");
             ::chmod((dir / "ro").c_str(), 0555);
         },
         "in.gz", "ro/out", ErrorCode::PermissionDenied, EACCES, false},
        {"AFullDisk", fileSizeLimit(64u << 10),
         [](const TempDir& dir) { writeFile(dir / "in.gz", gzipMember(Bytes(1u << 20, 'z'))); }, "in.gz",
         "out", ErrorCode::DiskFull, EFBIG, false},
    };
    return table;
}

class GzipFileFailure : public ::testing::TestWithParam<FileCase> {};

TEST_P(GzipFileFailure, GivesItsCodeErrnoAndPath)
{
    const FileCase& row = GetParam();
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    row.setup(dir);
    const std::string source = dir / row.source;
    const std::string destination = dir / row.destination;
    const std::string expectedPath = row.pathIsSource ? source : destination;
    const int status = runInChild(row.limits, [&] {
        const bool old = ExtractGzippedFile(U(source), U(destination));
        Error error;
        const bool result = ExtractGzippedFile(U(source), U(destination), &error);
        const bool matches = !old && !result && error.code == row.code &&
                             error.systemError == row.systemError && error.path.utf8() == expectedPath &&
                             !exists(destination);
        if (!matches)
            std::fprintf(stderr, "old %d, result %d, code %d, errno %d, path \"%s\": %s\n", old ? 1 : 0,
                         result ? 1 : 0, static_cast<int>(error.code), error.systemError,
                         error.path.utf8().c_str(), error.message().c_str());
        return matches ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "expected code " << static_cast<int>(row.code) << ", errno " << row.systemError
                         << ", path \"" << expectedPath << "\"";
    runCommand("chmod -R u+rwx " + shellQuote(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Files, GzipFileFailure, ::testing::ValuesIn(fileCases()),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

}  // namespace
