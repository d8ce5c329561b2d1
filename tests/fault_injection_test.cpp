// The world fails under the library: the disk fills up, a source file
// vanishes, a folder cannot be written, a stream's reads fail. Each time the
// result must say so, and nothing already good may be lost.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <zip/unzattach.h>
#include <zip/zip.h>

#include "support/child_process.h"
#include "support/file_tree.h"
#include "support/memory_streams.h"
#include "support/test_support.h"
#include "support/zip_builder.h"

using namespace kestova_test;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

namespace {

// At 44 bytes it fits under every size limit set below, so a failure comes from the large entry
// beside it and not from this one.
const Bytes kSmall = textBytes("small file, extracted before the disk fills\n");

// GoogleTest builds a new fixture object for each test, so each starts with its own folder.
class FaultTest : public ::testing::Test {
protected:
    // Lets a child that gives up root write below the fixture folder.
    void openUpForEveryone() { ASSERT_EQ(runCommand("chmod -R a+rwX " + shellQuote(dir.path())), 0); }

    TempDir dir;
};

TEST_F(FaultTest, ExtractionStopsWhenTheDiskFillsAndKeepsWhatWasWritten)
{
    const std::string archive = dir / "in.zip";
    // The order matters: a.txt is finished before the failure, big.bin causes it, and c.txt shows
    // whether extraction went on. The archive is written here in the parent, outside the child's
    // limit.
    writeFile(archive,
              buildZip({storedEntry("a.txt", kSmall), deflatedEntry("big.bin", pseudoRandomBytes(300000, 2)),
                        storedEntry("c.txt", kSmall)}));
    const std::string dest = dir / "out";
    ChildLimits limits;
    // Stands in for the full disk: a.txt needs 44 bytes and passes, big.bin needs 300000 and
    // cannot.
    limits.fileSizeLimit = 100000;
    // The limit applies to a child so that the test program itself can go on writing. The lambda's
    // value comes back as the child's result, and UnZip's entry count must be 0 even though a.txt
    // was extracted.
    const int entries = runInChild(limits, [&] { return UnZipper::UnZip(U(archive), U(dest)); });
    EXPECT_EQ(entries, 0) << "a short write was reported as success";
    EXPECT_EQ(readFile(dest + "/a.txt"), kSmall);
    EXPECT_FALSE(exists(dest + "/c.txt")) << "extraction went on after the failure";

    // The same failure through the single-file call, whose bool is turned into 1 or 0 to pass as
    // the child's result.
    const int single = runInChild(
        limits, [&] { return UnZipper::ExtractOneFile(U(archive), U("big.bin"), U(dest)) ? 1 : 0; });
    EXPECT_EQ(single, 0);
}

TEST_F(FaultTest, ArchivingStopsWhenTheDiskFills)
{
    makeFolders(dir / "tree");
    writeFile(dir / "tree/1.txt", kSmall);
    // Random bytes hardly compress, so this file alone takes the archive past the 150000 bytes
    // allowed.
    writeFile(dir / "tree/2.bin", pseudoRandomBytes(400000, 3));
    writeFile(dir / "tree/3.txt", kSmall);
    ChildLimits limits;
    limits.fileSizeLimit = 150000;
    // The archive goes beside tree, not into it, so it cannot become one of its own sources.
    const int result = runInChild(
        limits, [&] { return Zipper::FileorFolder(U(dir / "tree"), U(dir.path()), false, true) ? 1 : 0; });
    EXPECT_EQ(result, 0) << "an archive cut short by a full disk was reported as complete";
}

TEST_F(FaultTest, AppendingOnAFullDiskFails)
{
    {
        // The braces destroy the Zipper, and so finish the archive, before its bytes are read to
        // work out the limit.
        Zipper zipper(U(dir / "a.zip"), U(""), false);
        ASSERT_TRUE(zipper.AddBufferToZip(U("first"), kSmall, Zipper::DefaultCompression));
    }
    const Bytes before = readFile(dir / "a.zip");
    ChildLimits limits;
    // Leaves room for 1000 bytes beyond the existing archive, while the second entry needs 50000,
    // added without compression so that its size is certain.
    limits.fileSizeLimit = before.size() + 1000;
    const int result = runInChild(limits, [&] {
        Zipper zipper(U(dir / "a.zip"), U(""), true);
        const bool added =
            zipper.AddBufferToZip(U("second"), pseudoRandomBytes(50000, 8), Zipper::NoCompression);
        // A write error may show up in the add or only when the archive is finished, so both
        // results are collected and success needs both.
        const bool closed = zipper.CloseZip();
        return added && closed ? 1 : 0;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(FaultTest, ASourceFileThatVanishesFailsTheTreeAndOnlyThatFile)
{
    // A helper thread deletes the tree's last file once archiving is under
    // way. Whether it wins the race or not, the result must agree with the
    // archive: false exactly when that file has no entry.
    makeFolders(dir / "tree");
    const Bytes content = pseudoRandomBytes(20000, 5, 16);
    // Counting from 1000 keeps all the numbers at four digits, f1000 to f1199, so f1199 is the
    // last by name as well as by number.
    for (int i = 0; i < 200; ++i)
        writeFile(dir / ("tree/f" + std::to_string(1000 + i)), content);
    const std::string victim = dir / "tree/f1199";
    const std::string archive = dir / "tree.zip";

    std::atomic<bool> done{false};
    // Polls until the archive holds 50000 bytes, a sign that archiving has begun, then deletes the
    // file. The done flag is the other way out, for an archive that never grows that far.
    std::thread remover([&] {
        struct stat st;
        while (!done && (::stat(archive.c_str(), &st) != 0 || st.st_size < 50000))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ::unlink(victim.c_str());
    });
    const bool result = Zipper::FileorFolder(U(dir / "tree"), U(dir.path()), false, true);
    // Has to come before the join: if archiving failed early, the helper would otherwise poll for
    // ever and the join would never return.
    done = true;
    remover.join();

    const ZipArchiveRecord record = parseZip(readFile(archive));
    ASSERT_TRUE(record.ok) << record.error;
    bool victimAdded = false;
    std::size_t complete = 0;
    for (const auto& entry : record.entries) {
        // An entry counts only if it inflates to the full content, so a truncated one is not taken
        // for a success.
        const bool whole = inflateEntry(entry) == content;
        if (entry.name == "tree/f1199")
            victimAdded = whole;
        else if (whole)
            ++complete;
    }
    EXPECT_EQ(complete, 199u) << "the other files must all be whole";
    EXPECT_EQ(result, victimAdded);
    // Catches a damaged entry for the victim too: victimAdded is then false and 199 entries are
    // expected, but the archive holds 200.
    EXPECT_EQ(record.entries.size(), victimAdded ? 200u : 199u);
}

TEST_F(FaultTest, ADestinationWithoutWritePermissionFails)
{
    const std::string archive = dir / "in.zip";
    writeFile(archive, buildZip({storedEntry("a.txt", kSmall), storedEntry("sub/b.txt", kSmall)}));
    makeFolders(dir / "locked");
    openUpForEveryone();
    // Must follow openUpForEveryone, whose recursive chmod would make the folder writable again.
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
    ChildLimits limits;
    // Root ignores permission bits, so as root the writes would succeed and the test would show
    // nothing.
    limits.dropPrivileges = true;
    const int results = runInChild(limits, [&] {
        const int entries = UnZipper::UnZip(U(archive), U(dir / "locked"));
        const bool one = UnZipper::ExtractOneFile(U(archive), U("a.txt"), U(dir / "locked"));
        const bool nested = UnZipper::UnZip(U(archive), U(dir / "locked/new/folder")) != 0;
        // One bit per call, so a wrong result names the culprit: 2 means that only ExtractOneFile
        // claimed success, 5 that both UnZip calls did.
        return (entries != 0 ? 1 : 0) | (one ? 2 : 0) | (nested ? 4 : 0);
    });
    EXPECT_EQ(results, 0);
    // The return values alone would not reveal a partial file or a new folder left behind.
    EXPECT_TRUE(listTree(dir / "locked").empty());
}

TEST_F(FaultTest, AnArchiveInAFolderWithoutWritePermissionIsNotCreated)
{
    makeFolders(dir / "locked");
    writeFile(dir / "f.txt", kSmall);
    openUpForEveryone();
    // As above, the lock comes after the general opening up, which would undo it.
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
    ChildLimits limits;
    limits.dropPrivileges = true;
    const int result = runInChild(limits, [&] {
        Zipper zipper(U(dir / "locked/a.zip"), U(dir.path()), false);
        // The constructor returns nothing, so the explicit OpenZip is what makes the outcome
        // visible.
        const bool opened = zipper.OpenZip(U(dir / "locked/a.zip"), U(dir.path()), false);
        return (opened ? 1 : 0) |
               (Zipper::FileorFolder(U(dir / "f.txt"), U(dir / "locked"), false, true) ? 0 : 2);
    });
    EXPECT_EQ(result, 0) << "archive opened in a read-only folder";
    EXPECT_TRUE(listTree(dir / "locked").empty());
}

TEST(FailingStreamTest, ReadsThatFailPartWayAreReportedAndTheStreamSurvives)
{
    const Bytes content = pseudoRandomBytes(60000, 6);
    // The second entry is large enough that its local header lies outside the
    // end-record search window.
    const Bytes archive =
        buildZip({deflatedEntry("data.bin", content), storedEntry("b.bin", pseudoRandomBytes(5000, 7))});
    const ZipArchiveRecord record = parseZip(archive);
    ASSERT_TRUE(record.ok);
    // The end record takes 22 bytes when the archive has no comment, so this is where it starts.
    const std::size_t endRecord = archive.size() - 22;
    const struct {
        const char* where;
        std::size_t badStart;
        std::size_t badEnd;
        // False only for the damaged end record, which attaching has to read. The other two ranges
        // are first needed when an entry is opened or read.
        bool attaches;
    } cases[] = {
        {"inside the end record", endRecord + 10, endRecord + 12, false},
        {"inside the first entry's data", 2000, 2100, true},
        {"at the second local header", record.entries[1].localHeaderOffset + 4,
         record.entries[1].localHeaderOffset + 8, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        FailingStream stream{archive, c.badStart, c.badEnd};
        const zlib_filefunc_def table = stream.table();
        unzFile handle = unzAttach(&stream, &table);
        ASSERT_EQ(handle != nullptr, c.attaches);
        // After a failed attach the stream still belongs to the caller, so it must not have been
        // closed.
        if (handle == nullptr) {
            EXPECT_FALSE(stream.closed);
            continue;
        }
        // Every entry either reads whole and checks out, or reports an error.
        bool sawError = false;
        for (int status = unzGoToFirstFile(handle); status == UNZ_OK; status = unzGoToNextFile(handle)) {
            if (unzOpenCurrentFile(handle) != UNZ_OK) {
                sawError = true;
                // Still runs the loop's step, so an entry that cannot be opened does not keep the
                // next one from being tried.
                continue;
            }
            char chunk[8192];
            int got;
            // The body is empty because only the ending matters: 0 is the end of the data, a
            // negative value an error.
            while ((got = unzReadCurrentFile(handle, chunk, sizeof chunk)) > 0) {
            }
            // Closing an entry that was read to its end is where minizip reports a CRC mismatch,
            // so wrong bytes count as an error even when each read seemed to succeed.
            if (got < 0 || unzCloseCurrentFile(handle) != UNZ_OK)
                sawError = true;
        }
        EXPECT_TRUE(sawError) << "a failed read went unnoticed";
        // Detaching hands back the same stream and leaves it open, even after reads on it have
        // failed.
        EXPECT_EQ(unzDetach(&handle), &stream);
        EXPECT_FALSE(stream.closed);
    }
}

}  // namespace
