// Why extraction failed: every refusal of the reader has its code in
// UnZipper::LastError, driven here from the real cause (a full disk through
// the file-size limit, an unprivileged user, a link, damaged bytes), and a
// call that succeeds leaves ErrorCode::None.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zip/zip.h>

#include "support/child_process.h"
#include "support/file_tree.h"
#include "support/test_support.h"
#include "support/zip_builder.h"

using namespace kestova_test;
using orvel::zip::Error;
using orvel::zip::ErrorCode;
using orvel::zip::UnZipper;

namespace {

constexpr std::uint16_t kEncryptedFlag = 0x1;
constexpr std::uint16_t kMethodBzip2 = 12;

const Bytes kText = textBytes("the reason for a failure, and the reason again");

// One cause of a failed extraction: how its archive and destination are
// made, the entry to extract, and the code the reader must give.
struct Cause {
    const char* what;
    std::function<void(const TempDir&)> prepare;  // writes dir/a.zip and anything else
    std::string entry;                            // extracted with ExtractFile
    ErrorCode code;
    std::string path;  // what LastError's path ends with
};

void PrintTo(const Cause& c, std::ostream* out)
{
    *out << c.what;
}

void archiveOf(const TempDir& dir, const std::vector<BuiltEntry>& entries)
{
    writeFile(dir / "a.zip", buildZip(entries));
}

BuiltEntry withCrc(BuiltEntry entry, std::uint32_t crc)
{
    entry.crc = crc;
    return entry;
}

const Cause kCauses[] = {
    {"no file at the path", [](const TempDir&) {}, "x.txt", ErrorCode::NotFound, "a.zip"},
    {"a file that is no archive",
     [](const TempDir& dir) { writeFile(dir / "a.zip", "plain text, no archive"); }, "x.txt",
     ErrorCode::NotAnArchive, "a.zip"},
    {"no entry of that name", [](const TempDir& dir) { archiveOf(dir, {storedEntry("x.txt", kText)}); },
     "y.txt", ErrorCode::NotFound, "y.txt"},
    {"a directory holding bytes of no record",
     [](const TempDir& dir) {
         EndRecordOptions end;
         end.totalEntries = 2;
         end.entriesOnDisk = 2;
         writeFile(dir / "a.zip", buildZip({storedEntry("x.txt", kText)}, end));
     },
     "x.txt", ErrorCode::InconsistentArchive, "x.txt"},
    {"a local header that disagrees",
     [](const TempDir& dir) {
         BuiltEntry entry = storedEntry("x.txt", kText);
         entry.localMethod = 8;
         archiveOf(dir, {entry});
     },
     "x.txt", ErrorCode::InconsistentArchive, "x.txt"},
    {"an encrypted entry",
     [](const TempDir& dir) {
         BuiltEntry entry = storedEntry("x.txt", kText);
         entry.flags |= kEncryptedFlag;
         archiveOf(dir, {entry});
     },
     "x.txt", ErrorCode::Encrypted, "x.txt"},
    {"another method",
     [](const TempDir& dir) {
         BuiltEntry entry = storedEntry("x.txt", kText);
         entry.method = kMethodBzip2;
         archiveOf(dir, {entry});
     },
     "x.txt", ErrorCode::UnsupportedMethod, "x.txt"},
    {"deflate data that does not decode",
     [](const TempDir& dir) {
         BuiltEntry entry = deflatedEntry("x.txt", kText);
         entry.data.assign(entry.data.size(), 0xFF);  // block type 3: reserved
         archiveOf(dir, {entry});
     },
     "x.txt", ErrorCode::DamagedData, "x.txt"},
    {"a CRC-32 that does not match",
     [](const TempDir& dir) { archiveOf(dir, {withCrc(deflatedEntry("x.txt", kText), 0x12345678)}); },
     "x.txt", ErrorCode::DataMismatch, "x.txt"},
    {"a name that climbs out",
     [](const TempDir& dir) { archiveOf(dir, {storedEntry("a/../../x.txt", kText)}); }, "a/../../x.txt",
     ErrorCode::NameRefused, "x.txt"},
    {"a name too long for the file system",
     [](const TempDir& dir) { archiveOf(dir, {storedEntry(std::string(300, 'n'), kText)}); },
     std::string(300, 'n'), ErrorCode::NameRefused, "nnn"},
    {"a link to a folder on the way",
     [](const TempDir& dir) {
         archiveOf(dir, {storedEntry("in/x.txt", kText)});
         makeFolders(dir / "out");
         makeFolders(dir / "elsewhere");
         ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "out/in").c_str()), 0);
     },
     "in/x.txt", ErrorCode::LinkOnPath, "out/in"},
};

class ExtractionFailure : public ::testing::TestWithParam<Cause> {
protected:
    TempDir dir;
};

TEST_P(ExtractionFailure, SaysWhy)
{
    const Cause& cause = GetParam();
    cause.prepare(dir);
    UnZipper reader(U(dir / "a.zip"), U(dir / "out"));
    EXPECT_FALSE(reader.ExtractFile(U(cause.entry)));
    const Error& error = reader.LastError();
    EXPECT_EQ(error.code, cause.code) << error.message();
    const std::string path = error.path.utf8();
    EXPECT_EQ(path.substr(path.size() - std::min(path.size(), cause.path.size())), cause.path)
        << error.message();
    EXPECT_NE(error.message().find(path), std::string::npos) << error.message();

    // The same cause through the other ways of extracting: a buffer has no
    // path to refuse, and a missing entry is no failure of the whole archive.
    const bool aboutTheOutput = cause.code == ErrorCode::NameRefused || cause.code == ErrorCode::LinkOnPath;
    if (!aboutTheOutput) {
        std::vector<unsigned char> buffer;
        EXPECT_FALSE(reader.ExtractFileToBuffer(U(cause.entry), &buffer));
        EXPECT_EQ(reader.LastError().code, cause.code) << reader.LastError().message();
    }
    if (cause.code != ErrorCode::NotFound || cause.path == "a.zip") {
        orvel::zip::Error unzipped;
        EXPECT_EQ(UnZipper::UnZip(U(dir / "a.zip"), U(dir / "out"), nullptr, &unzipped), 0);
        EXPECT_EQ(unzipped.code, cause.code) << unzipped.message();
    }
}

INSTANTIATE_TEST_SUITE_P(Causes, ExtractionFailure, ::testing::ValuesIn(kCauses));

// An application lists an archive before extracting anything: the new
// object already says whether the archive can be read.
TEST(ExtractionErrors, ANewObjectSaysWhetherItsArchiveCanBeRead)
{
    TempDir dir;
    EXPECT_EQ(UnZipper(U(dir / "missing.zip")).LastError().code, ErrorCode::NotFound);
    writeFile(dir / "text.zip", "plain text, no archive");
    EXPECT_EQ(UnZipper(U(dir / "text.zip")).LastError().code, ErrorCode::NotAnArchive);
    EndRecordOptions end;
    end.totalEntries = 2;
    end.entriesOnDisk = 2;
    writeFile(dir / "odd.zip", buildZip({storedEntry("x.txt", kText)}, end));
    EXPECT_EQ(UnZipper(U(dir / "odd.zip")).LastError().code, ErrorCode::InconsistentArchive);
    // An archive of no entries is no failure, and has no entry to find.
    writeFile(dir / "empty.zip", buildZip({}));
    UnZipper empty(U(dir / "empty.zip"), U(dir / "out"));
    EXPECT_EQ(empty.LastError().code, ErrorCode::None);
    EXPECT_EQ(empty.Extract(), 0);
    EXPECT_EQ(empty.LastError().code, ErrorCode::None);
    EXPECT_FALSE(empty.ExtractFile(U("x.txt")));
    EXPECT_EQ(empty.LastError().code, ErrorCode::NotFound);
    EXPECT_EQ(empty.LastError().path, U("x.txt"));
}

TEST(ExtractionErrors, ASuccessAfterAFailureSaysNone)
{
    TempDir dir;
    archiveOf(dir, {storedEntry("x.txt", kText)});
    UnZipper reader(U(dir / "a.zip"), U(dir / "out"));
    EXPECT_FALSE(reader.ExtractFile(U("missing")));
    EXPECT_EQ(reader.LastError().code, ErrorCode::NotFound);
    EXPECT_TRUE(reader.ExtractFile(U("x.txt")));
    EXPECT_EQ(reader.LastError().code, ErrorCode::None);
    EXPECT_EQ(reader.LastError().message(), "no error");
    EXPECT_FALSE(reader.ExtractFileToBuffer(U("x.txt"), nullptr));
    EXPECT_EQ(reader.LastError().code, ErrorCode::InvalidArgument);
}

// The file-size limit stands in for a full disk: the write fails with
// EFBIG, which the user sees as a full disk.
TEST(ExtractionErrors, AFullDiskIsTold)
{
    TempDir dir;
    archiveOf(dir, {storedEntry("big.bin", pseudoRandomBytes(1 << 20, 5))});
    ChildLimits limits;
    limits.fileSizeLimit = 64 * 1024;
    const int code = runInChild(limits, [&dir] {
        UnZipper reader(U(dir / "a.zip"), U(dir / "out"));
        if (reader.ExtractFile(U("big.bin")))
            return 100;
        const Error& error = reader.LastError();
        if (error.systemError != EFBIG || error.path.utf8() != dir / "out/big.bin")
            return 101;
        return static_cast<int>(error.code);
    });
    EXPECT_EQ(code, static_cast<int>(ErrorCode::DiskFull));
}

// Permissions hold only for an unprivileged user: the tests switch to one
// in a child when they run as root.
TEST(ExtractionErrors, PermissionsAreTold)
{
    TempDir dir;
    archiveOf(dir, {storedEntry("x.txt", kText)});
    ::chmod(dir.path().c_str(), 0755);
    makeFolders(dir / "locked");
    ::chmod((dir / "locked").c_str(), 0555);
    writeFile(dir / "secret.zip", readFile(dir / "a.zip"));
    ::chmod((dir / "secret.zip").c_str(), 0600);
    ChildLimits limits;
    limits.dropPrivileges = true;
    const int code = runInChild(limits, [&dir] {
        if (::geteuid() == 0)
            return 200;  // cannot drop privileges: nothing to check
        UnZipper locked(U(dir / "a.zip"), U(dir / "locked"));
        if (locked.ExtractFile(U("x.txt")) || locked.LastError().code != ErrorCode::PermissionDenied ||
            locked.LastError().systemError != EACCES)
            return 1;
        UnZipper secret(U(dir / "secret.zip"), U(dir / "out"));
        if (secret.ExtractFile(U("x.txt")) || secret.LastError().code != ErrorCode::PermissionDenied)
            return 2;
        return 0;
    });
    if (code == 200)
        GTEST_SKIP() << "no unprivileged user to switch to";
    EXPECT_EQ(code, 0);
}

}  // namespace
