// Whole-archive extraction: UnZip, Extract and the object around them.
// Archives come from the writer (round trips) or are built field by field,
// so that modes, dates and folder entries are exactly what each case needs.
#include <gtest/gtest.h>

#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include <zip/zip.h>

#include "support/file_tree.h"
#include "support/process_state.h"
#include "support/test_support.h"
#include "support/zip_builder.h"

namespace {

using namespace kestova_test;
using orvel::utils::orvel_ustring;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

const std::string kNoEntryMessage = "error -102 with zipfile in unzCloseCurrentFile\n";
const std::string kCrcMessage = "error -105 with zipfile in unzCloseCurrentFile\n";

class ExtractTest : public ::testing::Test {
protected:
    std::string writeArchive(const std::vector<BuiltEntry>& entries)
    {
        const std::string path = tmp_ / "in.zip";
        writeFile(path, buildZip(entries));
        return path;
    }
    std::string destination() const { return tmp_ / "out"; }
    std::string out(const std::string& relative) const { return destination() + "/" + relative; }

    TempDir tmp_;
};

// The round trip users rely on: a tree archived by the writer (no folder
// entries, no modes, local times) comes back byte for byte, mode 0666
// whatever the umask, with the files' own times.
TEST_F(ExtractTest, WriterArchiveComesBackAsTheSameTree)
{
    const std::string source = tmp_ / "src";
    makeFolders(source + "/proj/res/icons");
    makeFolders(source + "/proj/docs");
    const struct {
        std::string path;
        Bytes content;
    } files[] = {
        {"proj/readme.txt", textBytes("hello\n")},
        {"proj/empty", Bytes()},
        {"proj/res/icons/big.bin", pseudoRandomBytes(100000, 7)},  // many read chunks
        {"proj/docs/text.txt", pseudoRandomBytes(50000, 3, 4)},    // deflates well
    };
    const std::time_t stamp = localTime(2019, 3, 14, 15, 9, 26);
    for (const auto& file : files) {
        writeFile(source + "/" + file.path, file.content);
        setFileTime(source + "/" + file.path, stamp);
    }
    ASSERT_TRUE(Zipper::FileorFolder(U(source + "/proj"), U(source), false, true));

    ScopedUmask mask(077);
    EXPECT_EQ(UnZipper::UnZip(U(source + "/proj.zip"), U(destination())), 4);
    EXPECT_EQ(listTree(destination()),
              (std::vector<std::string>{"proj/", "proj/docs/", "proj/docs/text.txt", "proj/empty",
                                        "proj/readme.txt", "proj/res/", "proj/res/icons/",
                                        "proj/res/icons/big.bin"}));
    for (const auto& file : files) {
        SCOPED_TRACE(file.path);
        // Times first: reading the file may move its access time.
        EXPECT_EQ(modificationTime(out(file.path)), stamp);
        EXPECT_EQ(accessTime(out(file.path)), stamp);
        EXPECT_EQ(permissionBits(out(file.path)), 0600u) << "no mode stored: 0666 less the umask";
        EXPECT_EQ(readFile(out(file.path)), file.content);
    }
}

TEST_F(ExtractTest, ThreeFilesGiveThree)
{
    const std::string archive =
        writeArchive({storedEntry("a.txt", textBytes("alpha")),
                      deflatedEntry("b.txt", textBytes("beta beta beta")), storedEntry("c.txt", Bytes())});
    EXPECT_EQ(UnZipper::UnZip(U(archive), U(destination())), 3);
    EXPECT_EQ(readFile(out("a.txt")), textBytes("alpha"));
    EXPECT_EQ(readFile(out("b.txt")), textBytes("beta beta beta"));
    EXPECT_EQ(readFile(out("c.txt")), Bytes());
}

// Every failure before the first entry gives 0, and the destination folder
// is made before the archive is even looked at.
TEST_F(ExtractTest, NothingToExtractGivesZeroButMakesTheDestination)
{
    writeFile(tmp_ / "text.zip", "this is not an archive");
    writeFile(tmp_ / "empty.zip", buildZip({}));
    const struct {
        const char* what;
        std::string archive;
        std::string message;  // only an archive that opened has an entry to close
    } cases[] = {
        {"missing archive", tmp_ / "missing.zip", ""},
        {"not a ZIP archive", tmp_ / "text.zip", ""},
        {"archive without entries", tmp_ / "empty.zip", ""},  // minizip does not open it
        {"a folder", tmp_.path(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dest = tmp_ / (std::string("dest-") + c.what);
        int result = -1;
        const std::string printed = capturedStdout([&] { result = UnZipper::UnZip(U(c.archive), U(dest)); });
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(listTree(dest).empty());
        EXPECT_EQ(permissionBits(dest) & 0700u, 0700u) << "destination folder missing";
        EXPECT_EQ(printed, c.message);
    }
}

TEST_F(ExtractTest, DestinationThatCannotBeMadeGivesZero)
{
    const std::string archive = writeArchive({storedEntry("a.txt", textBytes("a"))});
    writeFile(tmp_ / "file", "in the way");
    EXPECT_EQ(UnZipper::UnZip(U(archive), U(tmp_ / "file/dest")), 0);
}

TEST_F(ExtractTest, ParentFoldersAreMadeWithoutFolderEntries)
{
    const std::string archive = writeArchive({storedEntry("a/b/c.txt", textBytes("deep"))});
    EXPECT_EQ(UnZipper::UnZip(U(archive), U(destination())), 1);
    EXPECT_EQ(listTree(destination()), (std::vector<std::string>{"a/", "a/b/", "a/b/c.txt"}));
    EXPECT_EQ(readFile(out("a/b/c.txt")), textBytes("deep"));
}

// Folder entries make folders, even empty ones, and are not recorded; file
// entries are recorded in archive order. A trailing backslash is an ordinary
// character, so such an entry is a file.
TEST_F(ExtractTest, FolderEntriesMakeFoldersAndOnlyFilesAreRecorded)
{
    const std::string archive = writeArchive(
        {storedEntry("one.txt", textBytes("1")), folderEntry("d/e/"), storedEntry("back\\", textBytes("2"))});
    UnZipper reader(U(archive), U(destination()));
    reader.SetRecording(true);
    EXPECT_TRUE(reader.IsRecording());
    EXPECT_EQ(reader.Extract(), 3);
    EXPECT_EQ(listTree(destination()), (std::vector<std::string>{"back\\", "d/", "d/e/", "one.txt"}));
    ASSERT_EQ(reader.RecordedPaths().size(), 2u);
    EXPECT_EQ(reader.RecordedPaths()[0].utf8(), out("one.txt"));
    EXPECT_EQ(reader.RecordedPaths()[1].utf8(), out("back\\"));
}

TEST_F(ExtractTest, RecordingIsOffUntilAskedFor)
{
    const std::string archive = writeArchive({storedEntry("one.txt", textBytes("1"))});
    UnZipper reader(U(archive), U(destination()));
    EXPECT_FALSE(reader.IsRecording());
    EXPECT_EQ(reader.Extract(), 1);
    EXPECT_TRUE(reader.RecordedPaths().empty());
}

// Files with stored modes, at the top and in runs of files in one folder.
// Each run starts with the mode a new file gets under one of the masks
// below (0644, 0600, 0666) and goes on with others, so that the mode of the
// file before cannot stand in for a file's own. A file over one already at
// its name is made beside it, for its owner only, and then renamed. A file
// with no mode stored, or a link's, gets what a new file gets there.
constexpr mode_t kAsNewFile = ~mode_t{0};

struct StoredMode {
    const char* name;
    std::uint32_t stored;
    mode_t expected;
    bool replaces;  // a file is at the name before
};

const StoredMode kStoredModes[] = {
    {"f0", 0100755, 0755, false},       {"f1", 0100644, 0644, false},       {"f2", 0100200, 0600, false},
    {"f3", 0100040, 0440, false},       {"f4", 0100000, kAsNewFile, false}, {"f5", 0, kAsNewFile, false},
    {"f6", 0104755, 0755, false},        // set-user-ID dropped
    {"f7", 0102750, 0750, false},        // set-group-ID dropped
    {"f8", 0101777, 0777, false},        // sticky dropped
    {"f9", 0777, 0777, false},           // no type bits
    {"l1", 0120777, kAsNewFile, false},  // a link extracted as a regular file
    {"d/a", 0100644, 0644, false},      {"d/b", 0, kAsNewFile, false},      {"d/c", 0100600, 0600, false},
    {"d/d", 0100644, 0644, true},       {"d/e", 0100755, 0755, false},      {"e/a", 0100600, 0600, false},
    {"e/b", 0100644, 0644, false},      {"e/c", 0100600, 0600, true},       {"e/d", 0100660, 0660, false},
    {"u/a", 0100666, 0666, false},      {"u/b", 0100644, 0644, false},      {"u/c", 0100666, 0666, true},
    {"u/d", 0, kAsNewFile, true},       {"u/e", 0120755, kAsNewFile, true}, {"u/f", 0, kAsNewFile, false},
};

class StoredModeTest : public ExtractTest {
protected:
    std::string modeArchive()
    {
        std::vector<BuiltEntry> entries;
        for (const StoredMode& c : kStoredModes)
            entries.push_back(withMode(storedEntry(c.name, textBytes("x")), c.stored));
        return writeArchive(entries);
    }
    // Extracts the archive into dest, where the files to replace are put
    // first, and checks every mode; newFileMode gives a new file's mode in
    // the folder of an entry.
    template <typename NewFileMode>
    void expectStoredModes(const std::string& archive, const std::string& dest, NewFileMode newFileMode)
    {
        for (const StoredMode& c : kStoredModes) {
            if (!c.replaces)
                continue;
            const std::string path = dest + "/" + c.name;
            makeFolders(path.substr(0, path.rfind('/')));
            writeFile(path, "there before");
        }
        ASSERT_EQ(UnZipper::UnZip(U(archive), U(dest)), static_cast<int>(std::size(kStoredModes)));
        for (const StoredMode& c : kStoredModes) {
            EXPECT_EQ(readFile(dest + "/" + c.name), textBytes("x")) << c.name;
            const mode_t expected = c.expected == kAsNewFile ? newFileMode(std::string(c.name)) : c.expected;
            EXPECT_EQ(permissionBits(dest + "/" + c.name), expected)
                << c.name << ", stored " << std::oct << c.stored;
        }
    }
};

// Only the nine permission bits of the stored mode count, and the umask
// plays no part in them; the owner can always read. No mode at all, or a
// link's, means 0666 less the umask, as for any new file.
TEST_F(StoredModeTest, PermissionBitsFollowTheStoredMode)
{
    const std::string archive = modeArchive();
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        ScopedUmask scopedMask(mask);
        expectStoredModes(archive, tmp_ / ("umask" + std::to_string(mask)),
                          [mask](const std::string&) { return 0666 & ~mask; });
    }
}

// In a folder with a default access list, that list, not the umask, gives
// new files their mode (0660 here, 0600 in e/); the stored modes still win.
TEST_F(StoredModeTest, PermissionBitsFollowTheStoredModeUnderADefaultAccessList)
{
    const std::string archive = modeArchive();
    const std::string dest = tmp_ / "listed";
    makeFolders(dest);
    makeFolders(dest + "/e");
    if (!setDefaultAccessList(dest, 06, 06, 0) || !setDefaultAccessList(dest + "/e", 06, 0, 0))
        GTEST_SKIP() << "no access lists on this file system";
    ScopedUmask scopedMask(022);
    expectStoredModes(archive, dest,
                      [](const std::string& name) { return name.rfind("e/", 0) == 0 ? 0600 : 0660; });
}

// The library's own archives store no mode, nor do Windows tools': their
// files get what Info-ZIP's unzip and Python give them, 0666 less the
// umask, and a link's entry extracted as a file is no more open than that.
TEST_F(StoredModeTest, FilesWithoutAModeGetWhatOtherToolsGive)
{
    const std::string archive = tmp_ / "no-modes.zip";
    {
        Zipper zipper(U(archive), U(""), false);
        ASSERT_TRUE(zipper.AddBufferToZip(U("plain.txt"), textBytes("x"), Zipper::DefaultCompression));
        ASSERT_TRUE(zipper.CloseZip());
    }
    ScopedUmask scopedMask(027);
    ASSERT_EQ(UnZipper::UnZip(U(archive), U(tmp_ / "ours")), 1);
    EXPECT_EQ(permissionBits(tmp_ / "ours/plain.txt"), 0640u);
    if (haveProgram("unzip")) {
        ASSERT_EQ(runCommand("unzip -q " + shellQuote(archive) + " -d " + shellQuote(tmp_ / "unzip")), 0);
        EXPECT_EQ(permissionBits(tmp_ / "unzip/plain.txt"), permissionBits(tmp_ / "ours/plain.txt"));
    }
    if (haveProgram("python3")) {
        ASSERT_EQ(
            runCommand(python() + " -m zipfile -e " + shellQuote(archive) + " " + shellQuote(tmp_ / "py")),
            0);
        EXPECT_EQ(permissionBits(tmp_ / "py/plain.txt"), permissionBits(tmp_ / "ours/plain.txt"));
    }
}

// Files of several folders in turn, folder entries among them, and files at
// the top: each lands in its own folder with its own bytes, recorded in
// archive order.
TEST_F(ExtractTest, FilesOfFoldersInTurnLandInTheirOwn)
{
    const std::vector<std::string> names = {"a/1",   "b/x",     "a/y", "top",  "b/z",   "a/b/c",
                                            "a/q",   "b/",      "b/w", "b/w2", "a/b/d", "a/b/",
                                            "a/b/e", "c/d/e/f", "c/g", "top2", "c/d/h", "a/r"};
    std::vector<BuiltEntry> entries;
    for (const std::string& name : names)
        entries.push_back(name.back() == '/' ? folderEntry(name)
                                             : storedEntry(name, textBytes("in " + name)));
    const std::string archive = writeArchive(entries);

    UnZipper reader(U(archive), U(destination()));
    reader.SetRecording(true);
    ASSERT_EQ(reader.Extract(), static_cast<int>(names.size()));
    EXPECT_EQ(
        listTree(destination()),
        (std::vector<std::string>{"a/",     "a/1",     "a/b/",  "a/b/c", "a/b/d", "a/b/e", "a/q", "a/r",
                                  "a/y",    "b/",      "b/w",   "b/w2",  "b/x",   "b/z",   "c/",  "c/d/",
                                  "c/d/e/", "c/d/e/f", "c/d/h", "c/g",   "top",   "top2"}));
    std::vector<std::string> recorded;
    for (const orvel_ustring& path : reader.RecordedPaths())
        recorded.push_back(path.utf8());
    std::vector<std::string> expectedRecorded;
    for (const std::string& name : names) {
        if (name.back() == '/')
            continue;
        EXPECT_EQ(readFile(out(name)), textBytes("in " + name)) << name;
        expectedRecorded.push_back(out(name));
    }
    EXPECT_EQ(recorded, expectedRecorded);
}

// The entry's date is local time; both file times get it. Dates in summer
// and in winter, in a zone with daylight saving, so that a wrong guess about
// it shows; neighbours that share a date, and a date that comes back after
// another, so that a time carried over from the entry before shows too.
TEST_F(ExtractTest, BothTimesComeFromTheEntryDate)
{
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const struct {
        const char* name;
        int date[6];
    } files[] = {
        {"june.txt", {2015, 6, 1, 12, 0, 0}},        {"june-too.txt", {2015, 6, 1, 12, 0, 0}},
        {"dec.txt", {2016, 12, 24, 23, 59, 58}},     {"june-again.txt", {2015, 6, 1, 12, 0, 0}},
        {"next-second.txt", {2015, 6, 1, 12, 0, 2}},
    };
    std::vector<BuiltEntry> entries;
    for (const auto& f : files) {
        const int* d = f.date;
        entries.push_back(
            withDate(deflatedEntry(f.name, textBytes(f.name)), d[0], d[1], d[2], d[3], d[4], d[5]));
    }
    ASSERT_EQ(UnZipper::UnZip(U(writeArchive(entries)), U(destination())), 5);
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const int* d = f.date;
        EXPECT_EQ(modificationTime(out(f.name)), localTime(d[0], d[1], d[2], d[3], d[4], d[5]));
        EXPECT_EQ(accessTime(out(f.name)), localTime(d[0], d[1], d[2], d[3], d[4], d[5]));
    }
}

// A folder is made or found once for a run of files in it. One removed
// since the last file went into it is made again, as for the first file.
TEST_F(ExtractTest, AFolderRemovedBetweenEntriesIsMadeAgain)
{
    const std::string archive =
        writeArchive({storedEntry("d/a.txt", textBytes("a")), storedEntry("d/b.txt", textBytes("b"))});
    UnZipper reader(U(archive), U(destination()));
    ASSERT_TRUE(reader.ExtractFile(U("d/a.txt")));
    removeTree(destination());
    EXPECT_TRUE(reader.ExtractFile(U("d/b.txt")));
    EXPECT_EQ(listTree(destination()), (std::vector<std::string>{"d/", "d/b.txt"}));
    EXPECT_EQ(readFile(out("d/b.txt")), textBytes("b"));
}

TEST_F(ExtractTest, ChangeFileDateSetsBothTimes)
{
    writeFile(tmp_ / "f", "x");
    tm_unz date = {};
    date.tm_year = 2001;
    date.tm_mon = 1;  // February
    date.tm_mday = 3;
    date.tm_hour = 4;
    date.tm_min = 5;
    date.tm_sec = 6;
    UnZipper reader(U(tmp_ / "missing.zip"));
    reader.ChangeFileDate(U(tmp_ / "f"), 0, date);
    EXPECT_EQ(modificationTime(tmp_ / "f"), localTime(2001, 2, 3, 4, 5, 6));
    EXPECT_EQ(accessTime(tmp_ / "f"), localTime(2001, 2, 3, 4, 5, 6));
}

// Extract walks on from the current entry and never rewinds: after a full
// pass the current entry is the last one.
TEST_F(ExtractTest, SecondExtractStartsAtTheLastEntry)
{
    const std::string archive =
        writeArchive({storedEntry("a", textBytes("a")), storedEntry("b", textBytes("b")),
                      storedEntry("c", textBytes("c"))});
    UnZipper reader(U(archive), U(destination()));
    ASSERT_EQ(reader.Extract(), 3);
    ASSERT_EQ(std::remove(out("a").c_str()), 0);
    ASSERT_EQ(std::remove(out("c").c_str()), 0);
    EXPECT_EQ(reader.Extract(), 0);
    EXPECT_TRUE(exists(out("c")));
    EXPECT_FALSE(exists(out("a")));

    const std::string single = tmp_ / "single.zip";
    writeFile(single, buildZip({storedEntry("only", textBytes("o"))}));
    UnZipper singleReader(U(single), U(tmp_ / "single"));
    EXPECT_EQ(singleReader.Extract(), 1);
    EXPECT_EQ(singleReader.Extract(), 1);
}

// A lookup moves the current entry, and Extract walks on from there: it
// extracts the found entry and those after it, then reaches the end of the
// list before it has counted all of them and returns 0. A lookup of the
// first entry, or a failed lookup before any, leaves a full pass.
TEST_F(ExtractTest, ExtractAfterALookupStartsAtTheFoundEntry)
{
    const std::string archive =
        writeArchive({storedEntry("a", textBytes("a")), storedEntry("b", textBytes("b")),
                      storedEntry("c", textBytes("c"))});
    const struct {
        const char* lookup;
        bool found;
        int extracted;
        std::vector<std::string> tree;  // after the lookup and Extract
    } cases[] = {
        {"b", true, 0, {"b", "c"}},
        {"c", true, 0, {"c"}},
        {"a", true, 3, {"a", "b", "c"}},
        {"missing", false, 3, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lookup);
        const std::string dest = tmp_ / (std::string("after-") + c.lookup);
        UnZipper reader(U(archive), U(dest));
        EXPECT_EQ(reader.ExtractFile(U(c.lookup)), c.found);
        EXPECT_EQ(reader.Extract(), c.extracted);
        EXPECT_EQ(listTree(dest), c.tree);
    }
}

// With the one-argument constructor the current folder is the destination,
// parent folders included.
TEST_F(ExtractTest, EmptyDestinationIsTheCurrentFolder)
{
    const std::string archive = writeArchive({storedEntry("top.txt", textBytes("t")),
                                              storedEntry("a/b/c.txt", textBytes("c")), folderEntry("f/")});
    makeFolders(tmp_ / "work");
    ScopedCurrentFolder inside(tmp_ / "work");
    UnZipper reader(U(archive));
    reader.SetRecording(true);
    EXPECT_EQ(reader.Extract(), 3);
    EXPECT_EQ(listTree(tmp_ / "work"),
              (std::vector<std::string>{"a/", "a/b/", "a/b/c.txt", "f/", "top.txt"}));
    ASSERT_EQ(reader.RecordedPaths().size(), 2u);
    EXPECT_EQ(reader.RecordedPaths()[0].utf8(), "top.txt");
    EXPECT_EQ(reader.RecordedPaths()[1].utf8(), "a/b/c.txt");
}

// The destination is normalised once, so the output paths are clean.
TEST_F(ExtractTest, DestinationIsNormalised)
{
    const std::string archive = writeArchive({storedEntry("x/y.txt", textBytes("y"))});
    UnZipper reader(U(archive), U(tmp_.path() + "//out/./sub/../"));
    reader.SetRecording(true);
    EXPECT_EQ(reader.Extract(), 1);
    ASSERT_EQ(reader.RecordedPaths().size(), 1u);
    EXPECT_EQ(reader.RecordedPaths()[0].utf8(), out("x/y.txt"));
}

// The destructor's one message is minizip's answer to closing the open entry:
// -102 when none is open, -105 when the open one was read to a CRC mismatch.
TEST_F(ExtractTest, DestructorReportsHowTheOpenEntryCloses)
{
    BuiltEntry damaged = storedEntry("bad.txt", textBytes("good data"));
    damaged.data[0] ^= 0x01;
    const struct {
        const char* what;
        std::vector<BuiltEntry> entries;
        bool extract;
        std::string expected;
    } cases[] = {
        {"nothing extracted", {storedEntry("a", textBytes("a"))}, false, kNoEntryMessage},
        {"complete extraction",
         {storedEntry("a", textBytes("a")), deflatedEntry("b", textBytes("b"))},
         true,
         ""},
        {"only folder entries", {folderEntry("d/"), folderEntry("e/")}, true, kNoEntryMessage},
        {"last entry damaged", {storedEntry("a", textBytes("a")), damaged}, true, kCrcMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = writeArchive(c.entries);
        const std::string printed = capturedStdout([&] {
            UnZipper reader(U(archive), U(tmp_ / (std::string("dest-") + c.what)));
            if (c.extract)
                reader.Extract();
        });
        EXPECT_EQ(printed, c.expected);
    }
}

}  // namespace
