// Folder trees and the one-call FileorFolder: which files become entries,
// under which names, and what the result says.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <list>
#include <set>
#include <string>
#include <vector>

#include <utils/fileutils.h>
#include <zip/zip.h>

#include "support/child_process.h"
#include "support/file_tree.h"
#include "support/test_support.h"

using namespace kestova_test;
using orvel::zip::Zipper;

namespace {

class FolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeFolders(dir / "data/proj/res/img");
        makeFolders(dir / "data/proj/empty");
        writeFile(dir / "data/proj/main.txt", "main");
        writeFile(dir / "data/proj/res/a.png", "png a");
        writeFile(dir / "data/proj/res/img/a.png", "png img a");
    }
    std::string proj() const { return dir / "data/proj"; }

    TempDir dir;
};

struct TreeCase {
    const char* label;
    const char* baseFolder;  // relative to the fixture folder
    bool keepFolders;
    std::vector<std::string> expected;
};

void PrintTo(const TreeCase& c, std::ostream* out)
{
    *out << c.label;
}

class TreeNames : public FolderTest, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(TreeNames, EveryFileBecomesOneEntryAndFoldersNone)
{
    const TreeCase& c = GetParam();
    ASSERT_TRUE(Zipper::FileorFolder(U(proj()), U(dir / c.baseFolder), false, c.keepFolders));
    EXPECT_EQ(entryNames(proj() + ".zip"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TreeNames,
    ::testing::Values(
        TreeCase{"parent as base", "data", true, {"proj/main.txt", "proj/res/a.png", "proj/res/img/a.png"}},
        TreeCase{"folder as base", "data/proj", true, {"main.txt", "res/a.png", "res/img/a.png"}},
        TreeCase{"flat names repeat", "data", false, {"main.txt", "a.png", "a.png"}}));

TEST_F(FolderTest, EmptyBaseFolderKeepsFullNormalisedPaths)
{
    ASSERT_TRUE(Zipper::FileorFolder(U(dir / "data/./proj"), U(""), false, true));
    const std::vector<std::string> names = entryNames(dir / "data/./proj.zip");
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], dir / "data/proj/main.txt");
    EXPECT_EQ(names[0][0], '/');
}

TEST_F(FolderTest, EmptyFolderAndMissingPathGiveEmptyArchives)
{
    EXPECT_TRUE(Zipper::FileorFolder(U(proj() + "/empty"), U(proj()), false, true));
    EXPECT_TRUE(entryNames(proj() + "/empty.zip").empty());
    EXPECT_TRUE(Zipper::FileorFolder(U(dir / "nothing"), U(dir.path()), false, true));
    EXPECT_TRUE(entryNames(dir / "nothing.zip").empty());
}

TEST_F(FolderTest, SingleFileGoesIntoAnArchiveNamedAfterIt)
{
    ASSERT_TRUE(Zipper::FileorFolder(U(proj() + "/main.txt"), U(proj()), false, true));
    EXPECT_EQ(entryNames(proj() + "/main.txt.zip"), std::vector<std::string>{"main.txt"});
}

TEST_F(FolderTest, AppendingTwiceStoresEveryFileTwice)
{
    ASSERT_TRUE(Zipper::FileorFolder(U(proj()), U(proj()), true, true));
    ASSERT_TRUE(Zipper::FileorFolder(U(proj()), U(proj()), true, true));
    EXPECT_EQ(entryNames(proj() + ".zip"),
              (std::vector<std::string>{"main.txt", "res/a.png", "res/img/a.png", "main.txt", "res/a.png",
                                        "res/img/a.png"}));
}

TEST_F(FolderTest, FailsWhenTheArchiveCannotBeOpened)
{
    writeFile(proj() + ".zip", "not an archive");
    EXPECT_FALSE(Zipper::FileorFolder(U(proj()), U(proj()), true, true));
    EXPECT_EQ(readFile(proj() + ".zip"), textBytes("not an archive"));
    EXPECT_FALSE(Zipper::FileorFolder(U(dir / "no/such/folder/x"), U(""), false, true));
}

TEST_F(FolderTest, ATrailingSlashPutsTheArchiveInsideWithoutArchivingIt)
{
    ASSERT_TRUE(Zipper::FileorFolder(U(proj() + "/"), U(proj()), false, true));
    ASSERT_TRUE(exists(proj() + "/.zip"));
    EXPECT_EQ(entryNames(proj() + "/.zip"),
              (std::vector<std::string>{"main.txt", "res/a.png", "res/img/a.png"}));
    // Again, now that the archive exists in the tree before the listing.
    ASSERT_TRUE(Zipper::FileorFolder(U(proj() + "/"), U(proj()), true, true));
    EXPECT_EQ(entryNames(proj() + "/.zip").size(), 6u);
}

TEST_F(FolderTest, AnUnreadableFileFailsTheTreeButTheOthersAreAdded)
{
    // Permission bits bind only an unprivileged process, so the archiving
    // runs in a child that gives up root.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(runCommand("chmod -R a+rwX " + shellQuote(dir / "data")), 0);
    ASSERT_EQ(chmod((proj() + "/res/a.png").c_str(), 0), 0);
    ChildLimits limits;
    limits.dropPrivileges = true;
    const int result =
        runInChild(limits, [&] { return Zipper::FileorFolder(U(proj()), U(proj()), false, true) ? 1 : 0; });
    ASSERT_EQ(result, 0) << "FileorFolder reported success";
    const ZipArchiveRecord record = parseZip(readFile(proj() + ".zip"));
    ASSERT_TRUE(record.ok) << record.error;
    ASSERT_EQ(record.entries.size(), 2u) << "the unreadable file leaves no entry";
    EXPECT_EQ(record.entries[0].name, "main.txt");
    EXPECT_EQ(record.entries[1].name, "res/img/a.png");
    EXPECT_EQ(inflateEntry(record.entries[1]), textBytes("png img a"));
}

TEST_F(FolderTest, AFailedCloseIsReported)
{
    // Write the tree once to learn where its central directory starts, then
    // again with the file size limited to exactly that: all entries fit and
    // only the close can fail.
    ASSERT_TRUE(Zipper::FileorFolder(U(proj()), U(proj()), false, true));
    const ZipArchiveRecord complete = parseZip(readFile(proj() + ".zip"));
    ASSERT_TRUE(complete.ok);
    std::uint64_t centralStart = 0;
    for (const auto& entry : complete.entries)
        centralStart += 30 + entry.name.size() + entry.compressedSize;
    ASSERT_EQ(std::remove((proj() + ".zip").c_str()), 0);

    ChildLimits limits;
    limits.fileSizeLimit = centralStart;
    const int result =
        runInChild(limits, [&] { return Zipper::FileorFolder(U(proj()), U(proj()), false, true) ? 1 : 0; });
    EXPECT_EQ(result, 0) << "a truncated archive was reported as success";
}

// A tree's files are read and compressed ahead on worker threads; the
// archive must not show it: byte for byte, it is the archive of the same
// files added one at a time, ignored files, the archive itself and a file
// past the whole-entry limit (streamed while the workers go on) included.
TEST_F(FolderTest, ATreeIsArchivedAsItsFilesOneAtATime)
{
    for (int i = 0; i < 30; ++i) {
        const std::string name = "data/proj/res/file" + std::to_string(i);
        writeFile(dir / name, i % 3 == 0 ? pseudoRandomBytes(5000 + 997 * i, static_cast<std::uint32_t>(i))
                                         : textBytes(std::string(100 * i, 'a' + i % 26)));
    }
    writeFile(dir / "data/proj/empty.txt", "");
    writeFile(dir / "data/proj/ignored.txt", "left out");
    if (!underValgrind())
        writeFile(dir / "data/proj/res/large.bin", pseudoRandomBytes((8 << 20) + 100, 1, 16));
    const std::set<orvel::utils::orvel_ustring> ignored = {U(dir / "data/proj/ignored.txt")};
    // The archive inside the tree it archives: skipped by name.
    const std::string together = proj() + "/together.zip";
    {
        Zipper zipper(U(together), U(dir / "data"), ignored, false);
        ASSERT_TRUE(zipper.AddFileorFolderToZip(U(proj()), true));
        ASSERT_TRUE(zipper.CloseZip());
    }
    const std::string oneByOne = dir / "one-by-one.zip";
    {
        std::list<orvel::utils::orvel_ustring> files;
        ASSERT_TRUE(orvel::utils::GetDirectoryContents(U(proj()), files, true));
        Zipper zipper(U(oneByOne), U(dir / "data"), ignored, false);
        for (const auto& file : files) {
            if (file != U(together)) {
                ASSERT_TRUE(zipper.AddFileToZip(file, true));
            }
        }
        ASSERT_TRUE(zipper.CloseZip());
    }
    EXPECT_EQ(readFile(together), readFile(oneByOne));
    EXPECT_EQ(entryNames(together).size(), 35u - (underValgrind() ? 1 : 0));
}

// A folder that cannot be opened leaves its files out: the call says so,
// and every file that can be read is still archived.
struct ClosedFolderCase {
    const char* label;
    const char* folder;  // relative to the tree; "" is the tree itself
    unsigned mode;
    std::vector<std::string> expected;
};

void PrintTo(const ClosedFolderCase& c, std::ostream* out)
{
    *out << c.label;
}

class ClosedFolders : public FolderTest, public ::testing::WithParamInterface<ClosedFolderCase> {};

TEST_P(ClosedFolders, FailTheTreeAndTheRestIsArchived)
{
    const ClosedFolderCase& c = GetParam();
    // Permission bits bind only an unprivileged process, so the archiving
    // runs in a child that gives up root.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(runCommand("chmod -R a+rwX " + shellQuote(dir / "data")), 0);
    const std::string closed = proj() + "/" + c.folder;
    ASSERT_EQ(chmod(closed.c_str(), c.mode), 0);
    ChildLimits limits;
    limits.dropPrivileges = true;
    const int result =
        runInChild(limits, [&] { return Zipper::FileorFolder(U(proj()), U(proj()), false, true) ? 1 : 0; });
    ASSERT_EQ(chmod(closed.c_str(), 0755), 0);
    EXPECT_EQ(result, 0) << "FileorFolder reported success";
    EXPECT_EQ(entryNames(proj() + ".zip"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClosedFolders,
    ::testing::Values(ClosedFolderCase{"no permission at all", "res/img", 0, {"main.txt", "res/a.png"}},
                      ClosedFolderCase{
                          "searchable but not readable", "res/img", 0111, {"main.txt", "res/a.png"}},
                      ClosedFolderCase{"a folder holding folders", "res", 0, {"main.txt"}},
                      ClosedFolderCase{"the tree itself", "", 0, {}}));

// Entries of a deep tree, named past the system's path limit: read back by
// Python, as this library's reader refuses to make such paths.
class DeepTrees : public FolderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DeepTrees, EveryFileIsArchived)
{
    const bool oneCore = GetParam();
    const std::string root = dir / "data/deep";
    makeFolders(root);
    constexpr int kLevels = 30;
    const auto files = makeDeepTree(root, kLevels, 200);
    ASSERT_EQ(files.size(), static_cast<std::size_t>(kLevels));
    ASSERT_GT(root.size() + files.back().first.size(), static_cast<std::size_t>(PATH_MAX));

    // On one core the writer reads every file itself; on more, the tree's
    // workers read them ahead.
    const int result = runInChild(ChildLimits(), [&] {
        if (oneCore) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(sched_getcpu(), &one);
            if (::sched_setaffinity(0, sizeof one, &one) != 0)
                return 2;
        }
        return Zipper::FileorFolder(U(root), U(dir / "data"), false, true) ? 1 : 0;
    });
    ASSERT_EQ(result, 1);

    std::string listing;
    ASSERT_EQ(runCommand(python() +
                             " -c 'import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "for n in sorted(z.namelist()): print(n + \"=\" + z.read(n).decode())' " +
                             shellQuote(root + ".zip"),
                         &listing),
              0);
    std::vector<std::string> expected;
    for (const auto& file : files)
        expected.push_back("deep/" + file.first + "=" + file.second);
    std::sort(expected.begin(), expected.end());
    std::string expectedListing;
    for (const std::string& line : expected)
        expectedListing += line + "\n";
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), kLevels);
    EXPECT_TRUE(listing == expectedListing) << "the entries differ from the files";
}

INSTANTIATE_TEST_SUITE_P(Readers, DeepTrees, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "OneCore" : "Workers";
                         });

}  // namespace
