// The reason a call gives names the real cause, with its errno: a folder
// where an archive should be, a destination the user may not make, gzip
// input that is no gzip.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <zip/zip.h>

#include "support/child_process.h"
#include "support/test_support.h"

using namespace kestova_test;
using orvel::zip::Error;
using orvel::zip::ErrorCode;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

namespace {

// One failing call and the error it must give: code is the library's own reason, systemError the
// errno that goes with it.
struct ReasonCase {
    const char* name;
    // Run as the unprivileged user, so that permission bits hold.
    bool unprivileged;
    // The call, in the case's folder; returns the error it gave.
    std::function<Error(const TempDir&)> call;
    ErrorCode code;
    int systemError;
};

void PrintTo(const ReasonCase& row, std::ostream* out)
{
    *out << row.name;
}

void writeArchive(const std::string& path)
{
    // A failed ASSERT leaves just this function, which must return void for it; the caller runs
    // on.
    Zipper zipper(U(path), U(""), false);
    ASSERT_TRUE(zipper.AddBufferToZip(U("sub/a.txt"), textBytes("a\n"), Zipper::DefaultCompression));
    ASSERT_TRUE(zipper.CloseZip());
}

// A folder the unprivileged user may read but not write into.
std::string lockedFolder(const TempDir& dir)
{
    const std::string locked = dir / "locked";
    makeFolders(locked);
    // The modes are set outright, so the umask has no say. 0755 lets other users enter and list
    // but not create, and 0644 below lets them read the archive: what then fails is the
    // destination and not the source.
    EXPECT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    EXPECT_EQ(::chmod(locked.c_str(), 0755), 0);
    writeArchive(dir / "a.zip");
    EXPECT_EQ(::chmod((dir / "a.zip").c_str(), 0644), 0);
    return locked;
}

// The rows run on a fresh folder that lockedFolder has filled. Those with a folder in the
// archive's place make it themselves; the unprivileged ones use the a.zip and locked already
// there.
std::vector<ReasonCase> reasonCases()
{
    return {
        {"AFolderToRead", false,
         [](const TempDir& dir) {
             makeFolders(dir / "folder.zip");
             // The lambda returns an Error by value, so the error outlives the temporary reader it
             // came from.
             return UnZipper(U(dir / "folder.zip")).LastError();
         },
         ErrorCode::NotRegularFile, EISDIR},
        {"AFolderToExtract", false,
         [](const TempDir& dir) {
             makeFolders(dir / "folder.zip");
             Error error;
             UnZipper::UnZip(U(dir / "folder.zip"), U(dir / "out"), {}, &error);
             return error;
         },
         ErrorCode::NotRegularFile, EISDIR},
        {"AFolderToAppendTo", false,
         [](const TempDir& dir) {
             makeFolders(dir / "folder.zip");
             Zipper zipper(U(""), U(""), false);
             zipper.OpenZip(U(dir / "folder.zip"), U(""), true);
             return zipper.LastError();
         },
         ErrorCode::NotRegularFile, EISDIR},
        {"AFolderToGunzip", false,
         [](const TempDir& dir) {
             makeFolders(dir / "folder.gz");
             Error error;
             orvel::zip::ExtractGzippedFile(U(dir / "folder.gz"), U(dir / "out"), &error);
             return error;
         },
         ErrorCode::NotRegularFile, EISDIR},
        {"ADestinationThatMayNotBeMade", true,
         [](const TempDir& dir) {
             Error error;
             // locked/out does not exist, so extracting has to create it inside a folder closed to
             // this user, which gives EACCES.
             UnZipper::UnZip(U(dir / "a.zip"), U(dir / "locked/out"), {}, &error);
             return error;
         },
         ErrorCode::PermissionDenied, EACCES},
        {"ADestinationThatMayNotBeMadeForOneEntry", true,
         [](const TempDir& dir) {
             UnZipper reader(U(dir / "a.zip"), U(dir / "locked/out"));
             reader.ExtractFile(U("sub/a.txt"));
             return reader.LastError();
         },
         ErrorCode::PermissionDenied, EACCES},
    };
}

class ReasonTest : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(ReasonTest, NamesTheCauseWithItsErrno)
{
    const ReasonCase& row = GetParam();
    TempDir dir;
    // This runs before the child drops its privileges, since the unprivileged user could not
    // create these files or set their modes.
    lockedFolder(dir);
    ChildLimits limits;
    limits.dropPrivileges = row.unprivileged;
    // Code and errno, packed into the child's exit status.
    const int result = runInChild(limits, [&] {
        // The code goes in the multiples of 8 and the errno verdict in the remainder: 0 as
        // expected, 1 none, 2 another. Code 5 without an errno gives 5 * 8 + 1 = 41, and below 41
        // / 8 = 5 and 41 % 8 = 1. An exit status has 8 bits, so codes up to 31 fit (31 * 8 + 2 =
        // 250).
        const Error error = row.call(dir);
        return static_cast<int>(error.code) * 8 + (error.systemError == row.systemError ? 0
                                                   : error.systemError == 0             ? 1
                                                                                        : 2);
    });
    // A negative result has to stop here: -1 / 8 is 0 in C++, which would read as a code.
    ASSERT_GE(result, 0) << "the child did not exit";
    EXPECT_EQ(result / 8, static_cast<int>(row.code));
    EXPECT_EQ(result % 8, 0) << (result % 8 == 1 ? "no errno" : "another errno");
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Causes, ReasonTest, ::testing::ValuesIn(reasonCases()),
                         [](const ::testing::TestParamInfo<ReasonCase>& info) { return info.param.name; });

TEST(GzipReasonTest, InputThatIsNoGzipIsToldAsSuch)
{
    TempDir dir;
    // A gzip member starts with the bytes 1F 8B; this text starts with "pl", so the very first
    // bytes rule it out.
    writeFile(dir / "plain.gz", "plain text, no gzip\n");
    Error error;
    EXPECT_FALSE(orvel::zip::ExtractGzippedFile(U(dir / "plain.gz"), U(dir / "out"), &error));
    EXPECT_EQ(error.code, ErrorCode::NotGzipData);
    // For a file the message ends with its path, so the whole text is compared.
    EXPECT_EQ(error.message(), "not gzip data: " + (dir / "plain.gz"));
    std::vector<unsigned char> out;
    const Bytes plain = textBytes("plain text");
    EXPECT_FALSE(orvel::zip::ExtractGzippedBuffer(plain.data(), plain.size(), &out, &error));
    EXPECT_EQ(error.code, ErrorCode::NotGzipData);
}

}  // namespace
