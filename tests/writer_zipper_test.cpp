// Zipper's life cycle and the results of AddFileToZip: open, append,
// close, ignore set, and what each failure leaves behind.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <zip/zip.h>

#include "support/child_process.h"
#include "support/test_support.h"

using namespace kestova_test;
using orvel::zip::Zipper;

namespace {

// Gives the tests a small tree under a temporary folder. Two details of it matter: data/proj and
// data/project share a prefix without one containing the other, and a.png exists both in
// proj/res/img and in other, so a flat name alone does not tell the two apart.
class ZipperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeFolders(dir / "data/proj/res/img");
        makeFolders(dir / "data/project");
        makeFolders(dir / "data/other");
        writeFile(dir / "data/proj/readme.txt", "readme");
        writeFile(dir / "data/proj/res/img/a.png", "png bytes");
        writeFile(dir / "data/other/a.png", "another png");
        writeFile(dir / "data/project/x.txt", "x");
    }
    // Names the path without creating anything there, so a test starts with no archive at it until
    // a Zipper or the test itself writes one.
    std::string archive() const { return dir / "out.zip"; }

    TempDir dir;
};

struct NameCase {
    const char* label;
    const char* baseFolder;  // relative to the fixture folder; "" for none
    const char* file;
    bool keepFolders;
    // For example "@/data/other/a.png" expects the full path of the file as the entry name.
    const char* expected;  // '@' stands for the fixture folder
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NameCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << c.label;
}

class EntryNames : public ZipperTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(EntryNames, NameIsRelativeToTheBaseFolder)
{
    const NameCase& c = GetParam();
    // An empty baseFolder has to reach Zipper as an empty string. Joined to the fixture folder it
    // would no longer mean "no base".
    const std::string base = *c.baseFolder ? dir / c.baseFolder : std::string();
    {
        // The block ends the Zipper's life before the archive is read: nothing here calls
        // CloseZip, so the destructor has to finish the file.
        Zipper zipper(U(archive()), U(base), false);
        ASSERT_TRUE(zipper.AddFileToZip(U(dir / c.file), c.keepFolders));
    }
    std::string expected = c.expected;
    if (const auto at = expected.find('@'); at != std::string::npos)
        expected.replace(at, 1, dir.path());
    EXPECT_EQ(entryNames(archive()), std::vector<std::string>{expected});
}

// With the base data/proj, cutting a mere string prefix from data/project/x.txt would leave
// "ect/x.txt". The base must match whole path components, and a file outside it keeps its full
// path. When folders are not kept, the base plays no part and the last component is the name.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryNames,
    ::testing::Values(
        NameCase{"nested keep", "data/proj", "data/proj/res/img/a.png", true, "res/img/a.png"},
        NameCase{"nested flat", "data/proj", "data/proj/res/img/a.png", false, "a.png"},
        NameCase{"top keep", "data/proj", "data/proj/readme.txt", true, "readme.txt"},
        NameCase{"top flat", "data/proj", "data/proj/readme.txt", false, "readme.txt"},
        NameCase{"base with slash", "data/proj/", "data/proj/res/img/a.png", true, "res/img/a.png"},
        NameCase{"base not normalised", "data/./proj//", "data/proj/res/img/a.png", true, "res/img/a.png"},
        NameCase{"file path not normalised", "data/proj", "data/proj/res/../res/img//a.png", true,
                 "res/img/a.png"},
        NameCase{"prefix is not a parent", "data/proj", "data/project/x.txt", true, "@/data/project/x.txt"},
        NameCase{"outside keep", "data/proj", "data/other/a.png", true, "@/data/other/a.png"},
        NameCase{"outside flat", "data/proj", "data/other/a.png", false, "a.png"},
        NameCase{"no base keep", "", "data/proj/readme.txt", true, "@/data/proj/readme.txt"},
        NameCase{"parent as base", "data", "data/proj/readme.txt", true, "proj/readme.txt"}));

TEST_F(ZipperTest, WithoutAnArchiveNothingIsWrittenAndAddsReportTrue)
{
    Zipper zipper(U(""), U(dir / "data"), false);
    EXPECT_TRUE(zipper.AddFileToZip(U(dir / "data/proj/readme.txt"), true));
    EXPECT_TRUE(zipper.AddBufferToZip(U("b"), textBytes("b"), Zipper::DefaultCompression));
    EXPECT_TRUE(zipper.AddFileorFolderToZip(U(dir / "data"), true));
    // Unlike the adds, this call reports false: there is no open entry to take the file's data.
    EXPECT_FALSE(zipper.CopyFileToZipArchive(U(dir / "data/proj/readme.txt")));
    EXPECT_TRUE(zipper.CloseZip());
    EXPECT_FALSE(zipper.OpenZip(U(""), U(""), false));
}

// The adds report true whether or not an archive is open, so IsOpen is how a
// caller tells a Zipper that writes from one whose open failed: true from a
// successful open until CloseZip, false after a failed open and after close.
TEST_F(ZipperTest, IsOpenTellsWhetherAnArchiveTakesTheEntries)
{
    const struct {
        const char* label;
        std::string path;
        bool open;
    } cases[] = {
        {"new archive", archive(), true},
        {"empty path", "", false},
        {"folder missing", dir / "missing/out.zip", false},
        {"path is a folder", dir / "data", false},
    };
    // again.zip is opened in every pass. Append is false, so each open replaces what the pass
    // before left there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Zipper zipper(U(c.path), U(""), false);
        EXPECT_EQ(zipper.IsOpen(), c.open);
        // The result is true in all four cases, so the state is checked again afterwards: an add
        // must neither open nor close the archive.
        EXPECT_TRUE(zipper.AddBufferToZip(U("b"), textBytes("b"), Zipper::DefaultCompression));
        EXPECT_EQ(zipper.IsOpen(), c.open);
        EXPECT_TRUE(zipper.CloseZip());
        EXPECT_FALSE(zipper.IsOpen());
        // A later open that succeeds makes it open again.
        EXPECT_TRUE(zipper.OpenZip(U(dir / "again.zip"), U(""), false));
        EXPECT_TRUE(zipper.IsOpen());
        EXPECT_TRUE(zipper.CloseZip());
        EXPECT_FALSE(zipper.IsOpen());
    }
    // One "b", from the first case. The same add returned true in the other cases without leaving
    // an entry here.
    EXPECT_EQ(entryNames(archive()), std::vector<std::string>{"b"});
}

// Opens one path three times: append on a missing file creates it, append on an existing one
// extends it, and opening without append starts over.
TEST_F(ZipperTest, AppendKeepsExistingEntriesAndAddsAfterThem)
{
    {
        Zipper zipper(U(archive()), U(dir / "data/proj"), true);  // nothing there: created
        ASSERT_TRUE(zipper.AddFileToZip(U(dir / "data/proj/readme.txt"), true));
    }
    {
        Zipper zipper(U(archive()), U(dir / "data/proj"), true);
        ASSERT_TRUE(zipper.AddFileToZip(U(dir / "data/proj/readme.txt"), true));  // a duplicate name
        ASSERT_TRUE(zipper.AddFileToZip(U(dir / "data/proj/res/img/a.png"), true));
    }
    // Names are not made unique: adding readme.txt again gives a second entry rather than
    // replacing the first. The extra parentheses keep the preprocessor from splitting the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(entryNames(archive()), (std::vector<std::string>{"readme.txt", "readme.txt", "res/img/a.png"}));
    {
        Zipper zipper(U(archive()), U(dir / "data/proj"), false);  // replaced
        ASSERT_TRUE(zipper.AddFileToZip(U(dir / "data/proj/res/img/a.png"), false));
    }
    EXPECT_EQ(entryNames(archive()), std::vector<std::string>{"a.png"});
}

TEST_F(ZipperTest, AppendKeepsTheArchiveComment)
{
    // Info-ZIP's zip can set an archive comment; appending must keep it.
    if (!haveProgram("zip"))
        GTEST_SKIP() << "zip not installed";
    writeFile(dir / "c.txt", "c");
    // The option -z reads the comment from standard input, hence the pipe. The pipe binds tighter
    // than &&, so zip runs after the cd and out.zip lands where archive() points.
    ASSERT_EQ(
        runCommand("cd " + shellQuote(dir.path()) + " && echo 'kept comment' | zip -q -z out.zip c.txt"), 0);
    {
        Zipper zipper(U(archive()), U(dir.path()), true);
        ASSERT_TRUE(zipper.AddBufferToZip(U("new"), textBytes("new"), Zipper::DefaultCompression));
    }
    const ZipArchiveRecord record = parseZip(readFile(archive()));
    ASSERT_TRUE(record.ok) << record.error;
    EXPECT_EQ(record.comment, "kept comment");
    // Stops the test before entries[1] is read if the append added nothing. Entry 0 is c.txt,
    // written by zip.
    ASSERT_EQ(record.entries.size(), 2u);
    EXPECT_EQ(record.entries[1].name, "new");
}

TEST_F(ZipperTest, AppendingToAFileThatIsNoArchiveFailsAndLeavesItUnchanged)
{
    const Bytes original = textBytes("this is not a zip archive, just text\n");
    writeFile(archive(), original);
    Zipper zipper(U(archive()), U(dir.path()), true);
    // The constructor has already tried this open but has no return value, so the call is repeated
    // to see the failure.
    EXPECT_FALSE(zipper.OpenZip(U(archive()), U(dir.path()), true));
    EXPECT_TRUE(zipper.AddFileToZip(U(dir / "data/proj/readme.txt"), true));
    EXPECT_TRUE(zipper.CloseZip());
    // Compares every byte: the failed opens, the add and the close may neither truncate the file
    // nor write to it.
    EXPECT_EQ(readFile(archive()), original);
}

TEST_F(ZipperTest, OpeningASecondArchiveFinishesTheFirst)
{
    Zipper zipper(U(dir / "first.zip"), U(dir.path()), false);
    ASSERT_TRUE(zipper.AddBufferToZip(U("one"), textBytes("1"), Zipper::DefaultCompression));
    ASSERT_TRUE(zipper.OpenZip(U(dir / "second.zip"), U(""), false));
    // The Zipper is still alive here, so first.zip must be complete by the time the second OpenZip
    // returns.
    EXPECT_EQ(entryNames(dir / "first.zip"), std::vector<std::string>{"one"});
    // The base folder of the earlier call is kept when none is given.
    ASSERT_TRUE(zipper.AddFileToZip(U(dir / "data/proj/readme.txt"), true));
    EXPECT_TRUE(zipper.CloseZip());
    // Closing again with nothing open still counts as success.
    EXPECT_TRUE(zipper.CloseZip());
    EXPECT_EQ(entryNames(dir / "second.zip"), std::vector<std::string>{"data/proj/readme.txt"});
}

TEST_F(ZipperTest, IgnoredPathsAreSkippedByWholePath)
{
    const std::set<orvel::utils::orvel_ustring> ignore{U(dir / "data/proj/res/img/a.png"),
                                                       U(dir / "data/proj/res")};
    {
        Zipper zipper(U(archive()), U(dir / "data"), ignore, false);
        EXPECT_TRUE(zipper.IgnoreFile(U(dir / "data/proj/res/img/a.png")));
        // Another spelling of the listed path matches too, so paths are compared in normalised
        // form.
        EXPECT_TRUE(zipper.IgnoreFile(U(dir / "data/proj/res//img/./a.png")));
        EXPECT_FALSE(zipper.IgnoreFile(U(dir / "data/other/a.png")));
        // Skipping an ignored file reports true, the same as adding it. The entry list at the end
        // tells the two apart.
        EXPECT_TRUE(zipper.AddFileToZip(U(dir / "data/proj/res/img/a.png"), true));
        EXPECT_TRUE(zipper.AddFileToZip(U(dir / "data/other/a.png"), true));
        // A folder in the ignore set does not keep its files out.
        EXPECT_TRUE(zipper.AddFileorFolderToZip(U(dir / "data/proj"), true));
    }
    EXPECT_EQ(entryNames(archive()), (std::vector<std::string>{"other/a.png", "proj/readme.txt"}));
}

TEST_F(ZipperTest, AMissingFileFailsAndLeavesNoEntry)
{
    {
        Zipper zipper(U(archive()), U(dir.path()), false);
        EXPECT_FALSE(zipper.AddFileToZip(U(dir / "missing.txt"), true));
        EXPECT_FALSE(zipper.CopyFileToZipArchive(U(dir / "missing.txt")));
        EXPECT_FALSE(zipper.CopyFileToZipArchive(U("")));
        // The failures before this must leave the archive usable for further entries.
        EXPECT_TRUE(zipper.AddBufferToZip(U("after.txt"), textBytes("after"), Zipper::DefaultCompression));
    }
    const ZipArchiveRecord record = parseZip(readFile(archive()));
    ASSERT_TRUE(record.ok) << record.error;
    ASSERT_EQ(record.entries.size(), 1u);
    EXPECT_EQ(record.entries[0].name, "after.txt");
    // An offset of 0 proves that no local header was left behind. The central directory alone
    // would not show such a remnant.
    EXPECT_EQ(record.entries[0].localHeaderOffset, 0u) << "nothing of the missing file before it";
}

TEST_F(ZipperTest, FileSizesAroundTheReadChunk)
{
    // One byte below, exactly at and one byte above 32768, then twice that, where the data ends on
    // a chunk boundary. Size 0 gives an entry without data.
    const std::size_t sizes[] = {0, 1, 32767, 32768, 32769, 65536};
    {
        Zipper zipper(U(archive()), U(dir.path()), false);
        for (std::size_t size : sizes) {
            const std::string name = "f" + std::to_string(size);
            // The size doubles as the seed, so the contents can be generated again for the
            // comparison below instead of being kept.
            writeFile(dir / name, pseudoRandomBytes(size, static_cast<std::uint32_t>(size)));
            EXPECT_TRUE(zipper.AddFileToZip(U(dir / name), false)) << size;
        }
    }
    const ZipArchiveRecord record = parseZip(readFile(archive()));
    ASSERT_EQ(record.entries.size(), std::size(sizes));
    for (std::size_t i = 0; i < std::size(sizes); ++i)
        EXPECT_EQ(inflateEntry(record.entries[i]),
                  pseudoRandomBytes(sizes[i], static_cast<std::uint32_t>(sizes[i])));
}

// An archive is open here but no entry is. A file with data has nowhere to go and fails, while an
// empty one has nothing to write and succeeds.
TEST_F(ZipperTest, CopyWithoutAnOpenEntryFailsForDataOnly)
{
    Zipper zipper(U(archive()), U(dir.path()), false);
    writeFile(dir / "empty", "");
    EXPECT_FALSE(zipper.CopyFileToZipArchive(U(dir / "data/proj/readme.txt")));
    EXPECT_TRUE(zipper.CopyFileToZipArchive(U(dir / "empty")));
}

TEST_F(ZipperTest, TheOpenArchiveIsNeverAddedToItself)
{
    // The archive lies inside the folder added below, so the folder walk comes across it while it
    // is still being written.
    const std::string inside = dir / "data/proj/self.zip";
    {
        Zipper zipper(U(inside), U(dir / "data"), false);
        EXPECT_TRUE(zipper.AddFileToZip(U(inside), true));
        // Other spellings of the same path, a relative one among them (from
        // any working folder, enough ".." reach the root).
        for (const std::string& spelling :
             {dir / "data/proj/../proj/self.zip", dir / "data/./proj//self.zip", inside + "/",
              std::string("../../../../../../../../../../../../../..") + inside}) {
            // The skip reports true, so the entry names at the end are what shows that no spelling
            // got through.
            EXPECT_TRUE(zipper.AddFileToZip(U(spelling), true)) << spelling;
        }
        EXPECT_TRUE(zipper.AddFileorFolderToZip(U(dir / "data/proj"), true));
    }
    EXPECT_EQ(entryNames(inside), (std::vector<std::string>{"proj/readme.txt", "proj/res/img/a.png"}));
}

TEST_F(ZipperTest, AFullDiskFailsTheWriteOrTheClose)
{
    // Find where the central directory starts in a complete archive, then
    // write the same archive with a file-size limit at that point: every
    // entry fits, the central directory does not.
    const Bytes data = pseudoRandomBytes(20000, 11);
    // Packs both results into one exit code: 0 when both succeed, 1 when the add fails, 2 when the
    // close fails, 3 when both do. CloseZip is called explicitly because a destructor could not
    // report its failure.
    auto writeArchive = [&](const std::string& path) {
        Zipper zipper(U(path), U(""), false);
        const bool added = zipper.AddBufferToZip(U("data.bin"), data, Zipper::DefaultCompression);
        const bool closed = zipper.CloseZip();
        return (added ? 0 : 1) | (closed ? 0 : 2);
    };
    ASSERT_EQ(writeArchive(dir / "complete.zip"), 0);
    const ZipArchiveRecord complete = parseZip(readFile(dir / "complete.zip"));
    ASSERT_TRUE(complete.ok);
    // The fixed part of a local header is 30 bytes and "data.bin" has 8 characters. With 20000
    // compressed bytes the central directory would start at 20038. The sum counts no extra field
    // and no data descriptor.
    const std::uint64_t centralStart = 30 + 8 + complete.entries[0].compressedSize;

    ChildLimits limits;
    limits.fileSizeLimit = centralStart;
    // The limit has to hold for the child alone, as this process goes on writing files. Code 2
    // means that the add succeeded and the close did not.
    EXPECT_EQ(runInChild(limits, [&] { return writeArchive(dir / "full.zip"); }), 2)
        << "the entry is written, the close reports the failure";

    // Pseudo-random data hardly shrinks, so 1000 bytes end in the middle of the entry. Whether the
    // add or the close notices is left open: any failure code will do except -1.
    limits.fileSizeLimit = 1000;
    const int tooSmall = runInChild(limits, [&] { return writeArchive(dir / "small.zip"); });
    EXPECT_NE(tooSmall, 0);
    EXPECT_NE(tooSmall, -1) << "the child crashed";
}

}  // namespace
