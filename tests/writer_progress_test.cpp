// Progress reports and cancels of the writer: reports come on the caller's
// thread, at each entry's start and end and at least every 4 MiB between;
// a cancel at any report leaves the archive byte for byte as if the
// cancelled entry had never been added, and Discard leaves the path as it
// was before the archive was opened.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <zip/zip.h>

#include "support/file_tree.h"
#include "support/test_support.h"

using namespace kestova_test;
using orvel::zip::Error;
using orvel::zip::ErrorCode;
using orvel::zip::Progress;
using orvel::zip::ProgressCallback;
using orvel::zip::Zipper;

namespace {

constexpr std::uint64_t kReportInterval = std::uint64_t{4} << 20;
// The largest piece data passes in between reports: a file's read chunk.
constexpr std::uint64_t kChunk = 32768;
// Large enough for several reports inside one entry, and above the
// whole-entry limit, so that it is streamed.
constexpr std::size_t kBigSize = 13u << 20;

// What is added under test, after a small buffer entry "before".
enum class Kind { File, Tree, Buffer, AppendedFile };

struct Report {
    Progress progress;
    std::thread::id thread;
};

class ProgressTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        big_ = pseudoRandomBytes(kBigSize, 7, 24);
        writeFile(dir / "big.bin", big_);
        makeFolders(dir / "tree/sub");
        writeFile(dir / "tree/a.txt", pseudoRandomBytes(100000, 1, 16));
        writeFile(dir / "tree/big.bin", big_);
        // Whole and read ahead by the tree's workers: its bytes are
        // reported as it is written.
        writeFile(dir / "tree/sub/c.bin", pseudoRandomBytes(5u << 20, 3, 24));
        writeFile(dir / "tree/sub/d.txt", textBytes("last"));
        // The archive an append starts from.
        Zipper start(U(dir / "start.zip"), U(""), false);
        ASSERT_TRUE(start.AddBufferToZip(U("old"), textBytes("old entry"), Zipper::DefaultCompression));
        ASSERT_TRUE(start.CloseZip());
        startBytes_ = readFile(dir / "start.zip");
    }

    // Opens archive as the kind needs and adds the entry "before".
    void open(Zipper& zipper, const std::string& archive)
    {
        const bool append = GetParam() == Kind::AppendedFile;
        if (append)
            writeFile(archive, startBytes_);
        ASSERT_TRUE(zipper.OpenZip(U(archive), U(dir.path()), append));
        ASSERT_TRUE(zipper.AddBufferToZip(U("before"), textBytes("before"), Zipper::DefaultCompression));
    }

    // The add under test.
    bool add(Zipper& zipper)
    {
        switch (GetParam()) {
            case Kind::File:
            case Kind::AppendedFile:
                return zipper.AddFileToZip(U(dir / "big.bin"), true);
            case Kind::Tree:
                return zipper.AddFileorFolderToZip(U(dir / "tree"), true);
            case Kind::Buffer:
                return zipper.AddBufferToZip(U("buffer"), big_, Zipper::DefaultCompression);
        }
        return false;
    }

    std::uint64_t expectedBytesTotal() const
    {
        if (GetParam() == Kind::Tree)
            return 100000 + kBigSize + (5u << 20) + 4;
        return kBigSize;
    }
    std::uint64_t expectedEntriesTotal() const { return GetParam() == Kind::Tree ? 4 : 1; }

    // The reports of the add under test, cancelled at report cancelAt (none
    // when negative), and its result.
    std::vector<Report> run(Zipper& zipper, long cancelAt, bool* result)
    {
        std::vector<Report> reports;
        zipper.SetProgressCallback([&](const Progress& progress) {
            reports.push_back({progress, std::this_thread::get_id()});
            return static_cast<long>(reports.size()) - 1 != cancelAt;
        });
        *result = add(zipper);
        zipper.SetProgressCallback(ProgressCallback());
        return reports;
    }

    // The archive written with only the entries completed before the
    // cancelled one: the same steps without the cancelled add.
    Bytes referenceArchive(const std::vector<std::string>& completed)
    {
        const std::string archive = dir / "reference.zip";
        {
            Zipper zipper(U(""), U(""), false);
            open(zipper, archive);
            for (const std::string& name : completed)
                EXPECT_TRUE(zipper.AddFileToZip(U(dir / name), true)) << name;
            EXPECT_TRUE(zipper.CloseZip());
        }
        return readFile(archive);
    }

    TempDir dir;
    Bytes big_;
    Bytes startBytes_;
};

// Entries whose end was reported before report index.
std::vector<std::string> completedBefore(const std::vector<Report>& reports, std::size_t index)
{
    std::vector<std::string> completed;
    for (std::size_t i = 1; i < index; ++i) {
        if (reports[i].progress.entriesDone > reports[i - 1].progress.entriesDone)
            completed.push_back(reports[i].progress.current.utf8());
    }
    return completed;
}

TEST_P(ProgressTest, ReportsComeOnTheCallersThreadAtEachEntrysEndsAndEveryFourMebibytes)
{
    Zipper zipper(U(""), U(""), false);
    open(zipper, dir / "learn.zip");
    bool result = false;
    const std::vector<Report> reports = run(zipper, -1, &result);
    EXPECT_TRUE(result);
    EXPECT_EQ(zipper.LastError().code, ErrorCode::None);
    ASSERT_FALSE(reports.empty());

    const std::thread::id self = std::this_thread::get_id();
    std::uint64_t entriesSeen = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const Progress& now = reports[i].progress;
        SCOPED_TRACE("report " + std::to_string(i) + " of " + now.current.utf8());
        EXPECT_EQ(reports[i].thread, self);
        EXPECT_EQ(now.bytesTotal, expectedBytesTotal());
        EXPECT_EQ(now.entriesTotal, expectedEntriesTotal());
        EXPECT_LE(now.bytesDone, now.bytesTotal);
        if (i == 0) {
            // The first entry's start.
            EXPECT_EQ(now.bytesDone, 0u);
            EXPECT_EQ(now.entriesDone, 0u);
            continue;
        }
        const Progress& before = reports[i - 1].progress;
        EXPECT_GE(now.bytesDone, before.bytesDone);
        EXPECT_LE(now.bytesDone - before.bytesDone, kReportInterval + kChunk);
        EXPECT_GE(now.entriesDone, before.entriesDone);
        EXPECT_LE(now.entriesDone - before.entriesDone, 1u);
        if (now.entriesDone > before.entriesDone) {
            // An end: of the entry the reports before were about.
            EXPECT_EQ(now.current.utf8(), before.current.utf8());
            ++entriesSeen;
        } else if (now.current.utf8() != before.current.utf8()) {
            // A start comes right after the end of the entry before.
            EXPECT_EQ(entriesSeen, now.entriesDone);
            EXPECT_GT(reports[i - 1].progress.entriesDone, i >= 2 ? reports[i - 2].progress.entriesDone : 0u);
        }
    }
    EXPECT_EQ(reports.back().progress.entriesDone, expectedEntriesTotal());
    EXPECT_EQ(reports.back().progress.bytesDone, expectedBytesTotal());
    // Starts and ends: two per entry, and some reports inside the big one.
    EXPECT_GE(reports.size(), 2 * expectedEntriesTotal() + kBigSize / kReportInterval);
    EXPECT_TRUE(zipper.CloseZip());
}

TEST_P(ProgressTest, ACancelLeavesTheArchiveAsIfTheEntryHadNeverBeenAdded)
{
    std::vector<Report> all;
    {
        Zipper zipper(U(""), U(""), false);
        open(zipper, dir / "learn.zip");
        bool result = false;
        all = run(zipper, -1, &result);
        ASSERT_TRUE(result);
    }
    ASSERT_GE(all.size(), 3u);
    for (const std::size_t cancelAt : {std::size_t{0}, all.size() / 2, all.size() - 1}) {
        SCOPED_TRACE("cancelled at report " + std::to_string(cancelAt) + " of " + std::to_string(all.size()));
        const std::string archive = dir / "cancelled.zip";
        {
            Zipper zipper(U(""), U(""), false);
            open(zipper, archive);
            bool result = true;
            const std::vector<Report> reports = run(zipper, static_cast<long>(cancelAt), &result);
            EXPECT_FALSE(result);
            EXPECT_EQ(zipper.LastError().code, ErrorCode::Cancelled);
            // Not called again after the cancel: a tree stops at once.
            EXPECT_EQ(reports.size(), cancelAt + 1);
            EXPECT_TRUE(zipper.IsOpen());
            EXPECT_TRUE(zipper.CloseZip());
            EXPECT_EQ(zipper.LastError().code, ErrorCode::None);
        }
        const Bytes cancelled = readFile(archive);
        EXPECT_TRUE(cancelled == referenceArchive(completedBefore(all, cancelAt)));
        if (haveProgram("unzip")) {
            std::string output;
            EXPECT_EQ(runCommand("unzip -tqq " + shellQuote(archive), &output), 0) << output;
        }
    }
}

TEST_P(ProgressTest, DiscardAfterACancelLeavesThePathAsItWas)
{
    const std::string archive = dir / "discarded.zip";
    const std::vector<std::string> before = listTree(dir.path());
    {
        Zipper zipper(U(""), U(""), false);
        open(zipper, archive);
        bool result = true;
        run(zipper, 3, &result);
        EXPECT_FALSE(result);
        EXPECT_TRUE(zipper.Discard());
        EXPECT_EQ(zipper.LastError().code, ErrorCode::None);
        EXPECT_FALSE(zipper.IsOpen());
    }
    if (GetParam() == Kind::AppendedFile) {
        EXPECT_TRUE(readFile(archive) == startBytes_);
        EXPECT_EQ(leftovers(dir.path(), before), std::vector<std::string>{"discarded.zip"});
    } else {
        EXPECT_FALSE(exists(archive));
        EXPECT_EQ(leftovers(dir.path(), before), std::vector<std::string>());
    }
}

std::string kindName(const ::testing::TestParamInfo<Kind>& info)
{
    switch (info.param) {
        case Kind::File:
            return "File";
        case Kind::Tree:
            return "Tree";
        case Kind::Buffer:
            return "Buffer";
        case Kind::AppendedFile:
            return "AppendedFile";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Adds, ProgressTest,
                         ::testing::Values(Kind::File, Kind::Tree, Kind::Buffer, Kind::AppendedFile),
                         kindName);

// One call: a cancel discards the archive, whatever was at the path stays.
TEST(FileorFolderProgress, ACancelDiscardsTheArchive)
{
    TempDir dir;
    makeFolders(dir / "tree");
    writeFile(dir / "tree/a.txt", textBytes("a"));
    writeFile(dir / "tree/b.txt", textBytes("b"));
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an archive" : "no archive before");
        const std::string archive = dir / "tree.zip";
        if (existing) {
            Zipper start(U(archive), U(""), false);
            ASSERT_TRUE(start.AddBufferToZip(U("old"), textBytes("old"), Zipper::DefaultCompression));
            ASSERT_TRUE(start.CloseZip());
        }
        const Bytes old = existing ? readFile(archive) : Bytes();
        int calls = 0;
        Error error;
        EXPECT_FALSE(Zipper::FileorFolder(
            U(dir / "tree"), U(dir.path()), existing, true, [&](const Progress&) { return ++calls < 3; },
            &error));
        EXPECT_EQ(error.code, ErrorCode::Cancelled);
        EXPECT_EQ(calls, 3);
        if (existing)
            EXPECT_TRUE(readFile(archive) == old);
        else
            EXPECT_FALSE(exists(archive));
        EXPECT_EQ(
            leftovers(dir.path(),
                      existing ? std::vector<std::string>{"tree.zip", "tree/", "tree/a.txt", "tree/b.txt"}
                               : std::vector<std::string>{"tree/", "tree/a.txt", "tree/b.txt"}),
            std::vector<std::string>());
    }
}

TEST(FileorFolderProgress, WithoutACancelTheArchiveIsTheOneOfTheOldCall)
{
    TempDir dir;
    makeFolders(dir / "tree");
    writeFile(dir / "tree/a.txt", textBytes("a"));
    writeFile(dir / "tree/b.txt", pseudoRandomBytes(300000, 2, 16));
    ASSERT_TRUE(Zipper::FileorFolder(U(dir / "tree"), U(dir.path()), false, true));
    const Bytes old = readFile(dir / "tree.zip");
    std::uint64_t ends = 0;
    Error error;
    error.code = ErrorCode::WriteFailed;
    EXPECT_TRUE(Zipper::FileorFolder(
        U(dir / "tree"), U(dir.path()), false, true,
        [&](const Progress& progress) {
            ends = progress.entriesDone;
            return true;
        },
        &error));
    EXPECT_EQ(error.code, ErrorCode::None);
    EXPECT_EQ(ends, 2u);
    EXPECT_TRUE(readFile(dir / "tree.zip") == old);
}

// Discard of a new archive with entries leaves no file; with nothing open
// it is true and does nothing.
TEST(Discard, LeavesNoFileForANewArchiveAndTheOldOneUntouched)
{
    TempDir dir;
    {
        Zipper zipper(U(dir / "new.zip"), U(""), false);
        ASSERT_TRUE(zipper.AddBufferToZip(U("a"), textBytes("a"), Zipper::DefaultCompression));
        EXPECT_TRUE(zipper.Discard());
        EXPECT_TRUE(zipper.Discard());
        EXPECT_TRUE(zipper.CloseZip());
    }
    EXPECT_EQ(listTree(dir.path()), std::vector<std::string>());

    {
        Zipper zipper(U(dir / "old.zip"), U(""), false);
        ASSERT_TRUE(zipper.AddBufferToZip(U("a"), textBytes("a"), Zipper::DefaultCompression));
    }
    const Bytes old = readFile(dir / "old.zip");
    for (const bool append : {false, true}) {
        Zipper zipper(U(dir / "old.zip"), U(""), append);
        ASSERT_TRUE(zipper.AddBufferToZip(U("b"), textBytes("b"), Zipper::DefaultCompression));
        EXPECT_TRUE(zipper.Discard());
        EXPECT_TRUE(readFile(dir / "old.zip") == old);
        EXPECT_EQ(listTree(dir.path()), std::vector<std::string>{"old.zip"});
    }
}

}  // namespace
