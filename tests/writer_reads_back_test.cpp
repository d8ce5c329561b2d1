// Every archive the writer makes reads back: files named from outside the
// base folder (by an absolute path or by one that climbs with ".."), and
// appends to an archive of no entries. The library's own reader must
// extract every entry below the destination, and Info-ZIP's unzip and
// Python's zipfile are the independent judges of the archive.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <zip/zip.h>

#include "support/child_process.h"
#include "support/file_tree.h"
#include "support/process_state.h"
#include "support/test_support.h"
#include "support/zip_builder.h"

namespace {

using namespace kestova_test;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

const std::string kText = "a file of the tree\n";

// The folder's path with links resolved, as the current folder reads.
std::string physical(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Both judges accept the archive: every entry's data checks out.
void expectJudgesAccept(const std::string& archive)
{
    if (haveProgram("unzip")) {
        std::string output;
        EXPECT_EQ(runCommand("unzip -t " + shellQuote(archive), &output), 0) << output;
    }
    if (haveProgram("python3")) {
        std::string output;
        const std::string script =
            "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
            "sys.exit(0 if z.testzip() is None and z.namelist() else 1)";
        EXPECT_EQ(runCommand(python() + " -c " + shellQuote(script) + " " + shellQuote(archive), &output), 0)
            << output;
    }
}

class ReadsBackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = physical(dir_.path());
        makeFolders(root_ + "/data/proj/sub");
        makeFolders(root_ + "/data/src");
        writeFile(root_ + "/data/proj/sub/f.txt", kText);
        writeFile(root_ + "/data/src/g.txt", kText);
    }
    std::string archive() const { return root_ + "/out.zip"; }
    std::string destination() const { return root_ + "/dest"; }

    TempDir dir_;
    std::string root_;  // dir_ with links resolved
};

// A file named by a relative path that climbs out of the base folder (or
// with no base folder at all, as in the README's buffer example) is stored
// under its absolute path, which the base folder still shortens when it
// holds it; no stored name has a ".." component.
TEST_F(ReadsBackTest, NamesOutsideTheBaseHaveNoDotDot)
{
    const struct {
        const char* what;
        std::string baseFolder;
        const char* file;  // relative to data/proj, the current folder
        bool keepFolders;
        std::string stored;  // '@' stands for the fixture folder
    } cases[] = {
        {"climbs out of the base", "@/data/proj", "../src/g.txt", true, "@/data/src/g.txt"},
        {"climbs, no base", "", "../src/g.txt", true, "@/data/src/g.txt"},
        {"climbs, base relative", "sub", "../src/g.txt", true, "@/data/src/g.txt"},
        {"climbs into the base", "@/data", "../src/g.txt", true, "src/g.txt"},
        {"climbs and comes back", "", "../proj/sub/f.txt", true, "@/data/proj/sub/f.txt"},
        {"relative base holds it", "../src", "../src/g.txt", true, "g.txt"},
        {"below the current folder, no base", "", "sub/f.txt", true, "sub/f.txt"},
        {"climbs, flat", "@/data/proj", "../src/g.txt", false, "g.txt"},
        {"absolute, no base", "", "@/data/src/g.txt", true, "@/data/src/g.txt"},
    };
    const auto expand = [&](std::string text) {
        if (const auto at = text.find('@'); at != std::string::npos)
            text.replace(at, 1, root_);
        return text;
    };
    ScopedCurrentFolder inside(root_ + "/data/proj");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            Zipper zipper(U(archive()), U(expand(c.baseFolder)), false);
            ASSERT_TRUE(zipper.AddFileToZip(U(expand(c.file)), c.keepFolders));
            ASSERT_TRUE(zipper.CloseZip());
        }
        const std::string stored = expand(c.stored);
        EXPECT_EQ(entryNames(archive()), std::vector<std::string>{stored});
        expectJudgesAccept(archive());

        // An absolute name lands below the destination, its "/" dropped.
        removeTree(destination());
        EXPECT_EQ(UnZipper::UnZip(U(archive()), U(destination())), 1);
        const std::string relative = stored[0] == '/' ? stored.substr(1) : stored;
        EXPECT_EQ(readFile(destination() + "/" + relative), textBytes(kText));
    }
}

// The tree of a folder named from below it, with no base folder.
TEST_F(ReadsBackTest, ATreeFromOutsideTheCurrentFolderReadsBack)
{
    ScopedCurrentFolder inside(root_ + "/data/proj");
    ASSERT_TRUE(Zipper::FileorFolder(U("../src"), U(""), false, true));
    const std::string tree = root_ + "/data/src.zip";
    EXPECT_EQ(entryNames(tree), std::vector<std::string>{root_ + "/data/src/g.txt"});
    expectJudgesAccept(tree);
    EXPECT_EQ(UnZipper::UnZip(U(tree), U(destination())), 1);
    EXPECT_EQ(readFile(destination() + root_ + "/data/src/g.txt"), textBytes(kText));
}

// The archive FileorFolder makes of an empty folder holds no entries; an
// append to it (or to any archive of no entries) writes the entries as
// creating the archive would, keeps its comment, and replaces it only once
// closed whole.
TEST_F(ReadsBackTest, AppendingToAnArchiveOfNoEntries)
{
    makeFolders(root_ + "/empty");
    ASSERT_TRUE(Zipper::FileorFolder(U(root_ + "/empty"), U(root_), false, true));
    const std::string emptyArchive = root_ + "/empty.zip";
    ASSERT_EQ(readFile(emptyArchive).size(), 22u) << "an end record alone";

    Bytes commented = readFile(emptyArchive);
    commented[20] = 4;  // the comment's length
    for (const char unit : std::string("note"))
        commented.push_back(static_cast<unsigned char>(unit));

    const struct {
        const char* what;
        Bytes original;
        std::string comment;
    } cases[] = {
        {"as FileorFolder makes it", readFile(emptyArchive), ""},
        {"with a comment", commented, "note"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(archive(), c.original);
        {
            Zipper zipper(U(archive()), U(root_ + "/data"), true);
            ASSERT_TRUE(zipper.IsOpen());
            ASSERT_TRUE(zipper.AddFileToZip(U(root_ + "/data/src/g.txt"), true));
            ASSERT_TRUE(zipper.AddBufferToZip(U("b.txt"), textBytes("buffer"), Zipper::DefaultCompression));
            ASSERT_TRUE(zipper.CloseZip());
        }
        EXPECT_EQ(entryNames(archive()), (std::vector<std::string>{"src/g.txt", "b.txt"}));
        const ZipArchiveRecord record = parseZip(readFile(archive()));
        ASSERT_TRUE(record.ok) << record.error;
        EXPECT_EQ(record.comment, c.comment);
        expectJudgesAccept(archive());
        removeTree(destination());
        EXPECT_EQ(UnZipper::UnZip(U(archive()), U(destination())), 2);
        EXPECT_EQ(readFile(destination() + "/src/g.txt"), textBytes(kText));
        EXPECT_EQ(listTree(root_),
                  (std::vector<std::string>{"data/", "data/proj/", "data/proj/sub/", "data/proj/sub/f.txt",
                                            "data/src/", "data/src/g.txt", "dest/", "dest/b.txt", "dest/src/",
                                            "dest/src/g.txt", "empty.zip", "empty/", "out.zip"}))
            << "no copy left beside the archive";

        // A full disk fails the append and leaves the archive as it was.
        writeFile(archive(), c.original);
        ChildLimits limits;
        limits.fileSizeLimit = 60;
        EXPECT_EQ(runInChild(limits,
                             [&] {
                                 Zipper zipper(U(archive()), U(root_ + "/data"), true);
                                 const bool added = zipper.AddFileToZip(U(root_ + "/data/src/g.txt"), true);
                                 return added && zipper.CloseZip() ? 1 : 0;
                             }),
                  0);
        EXPECT_EQ(readFile(archive()), c.original);
        removeTree(destination());
    }
}

}  // namespace
