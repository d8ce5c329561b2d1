// File and folder functions: the file-system ground under the writer and
// the reader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <utils/fileutils.h>

#include "support/child_process.h"
#include "support/file_tree.h"
#include "support/test_support.h"

using namespace orvel::utils;
using namespace kestova_test;

namespace {

// Paths keep the order the library gives them, which the order test relies on. The call's bool is
// dropped, so a folder that fails to open looks like an empty one here; tests that care about the
// result call the library directly.
std::vector<std::string> listing(const std::string& dir, bool recurse = true)
{
    std::list<orvel_ustring> list;
    GetDirectoryContents(orvel_ustring(dir), list, recurse);
    std::vector<std::string> paths;
    for (const auto& path : list)
        paths.push_back(path.utf8());
    return paths;
}

TEST(Files, TestsTellFilesFromFolders)
{
    TempDir dir;
    writeFile(dir / "f.txt", "x");
    EXPECT_TRUE(FileExists(U(dir / "f.txt")));
    EXPECT_TRUE(IsFile(U(dir / "f.txt")));
    EXPECT_FALSE(IsDirectory(U(dir / "f.txt")));
    EXPECT_TRUE(IsDirectory(U(dir.path())));
    EXPECT_FALSE(IsFile(U(dir.path())));
    EXPECT_FALSE(FileExists(U(dir / "missing")));
    EXPECT_FALSE(FileExists(orvel_ustring()));
    EXPECT_FALSE(IsFile(orvel_ustring()));
    // An empty folder path is the current folder.
    EXPECT_TRUE(IsDirectory(orvel_ustring()));
    // Nothing has to be made: the empty path names the current folder, which already exists.
    EXPECT_TRUE(MakeDirectory(orvel_ustring()));
}

TEST(Files, MakeDirectoryCreatesMissingParents)
{
    TempDir dir;
    EXPECT_TRUE(MakeDirectory(U(dir / "a/b/c")));
    EXPECT_TRUE(IsDirectory(U(dir / "a/b/c")));
    EXPECT_TRUE(MakeDirectory(U(dir / "a/b/c")));  // existing: still true
    writeFile(dir / "file", "x");
    // A regular file blocks the path in three places: as the folder itself, as its parent and as
    // its grandparent.
    EXPECT_FALSE(MakeDirectory(U(dir / "file")));
    EXPECT_FALSE(MakeDirectory(U(dir / "file/sub")));
    EXPECT_FALSE(MakeDirectory(U(dir / "file/sub/deeper")));

    // Other spellings: each must leave its folder, and its parents, in place.
    const struct {
        // The path is what MakeDirectory is given, madeFolder the plain spelling under which the
        // result must be found. In the last row the leading steps climb to the root, where further
        // ".." steps stay put, and the absolute temp path then leads down again; this holds while
        // the current folder is no deeper than the number of steps.
        std::string path;
        std::string madeFolder;
    } spellings[] = {
        {dir / "t1/t2/", dir / "t1/t2"},
        {dir / "d1//d2///d3", dir / "d1/d2/d3"},
        {dir / "u1/u2/../u3", dir / "u1/u3"},
        {std::string("../../../../../../../../../../../..") + dir.path() + "/r1/r2", dir / "r1/r2"},
    };
    for (const auto& spelling : spellings) {
        EXPECT_TRUE(MakeDirectory(U(spelling.path))) << spelling.path;
        EXPECT_TRUE(IsDirectory(U(spelling.madeFolder))) << spelling.path;
    }
}

TEST(Files, ListingHoldsEveryFileAtAnyDepthInByteOrder)
{
    TempDir dir;
    makeFolders(dir / "tree/b/deeper");
    makeFolders(dir / "tree/a");
    makeFolders(dir / "tree/empty");
    writeFile(dir / "tree/z.txt", "z");
    writeFile(dir / "tree/b/deeper/x.bin", "x");
    writeFile(dir / "tree/a/1.txt", "1");
    writeFile(dir / "tree/B.txt", "B");
    // Link targets are relative to the folder holding the link, so the first two resolve inside
    // tree and the third resolves to nothing.
    ASSERT_EQ(symlink("z.txt", (dir / "tree/link-to-file").c_str()), 0);
    ASSERT_EQ(symlink("b", (dir / "tree/link-to-folder").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir / "tree/dangling").c_str()), 0);

    const std::string tree = dir / "tree";
    // Upper case sorts first because B is byte 42 and a is 61. The link to a file is listed under
    // its own name; the link to a folder is neither listed nor followed, or x.bin would appear
    // twice. The dangling link and the empty folder add nothing.
    EXPECT_EQ(listing(tree),
              (std::vector<std::string>{tree + "/B.txt", tree + "/a/1.txt", tree + "/b/deeper/x.bin",
                                        tree + "/link-to-file", tree + "/z.txt"}));
    EXPECT_EQ(listing(tree, false),
              (std::vector<std::string>{tree + "/B.txt", tree + "/link-to-file", tree + "/z.txt"}));
    // A trailing slash on the folder does not double the separator.
    EXPECT_EQ(listing(tree + "/").front(), tree + "/B.txt");
}

TEST(Files, ListingOfAMissingFolderIsEmpty)
{
    TempDir dir;
    std::list<orvel_ustring> list;
    EXPECT_FALSE(GetDirectoryContents(U(dir / "missing"), list, true));
    EXPECT_TRUE(list.empty());
}

// Each folder is opened relative to the one above it, so a tree is listed
// to its bottom past the longest path the system opens in one call.
TEST(Files, ListingGoesPastThePathLimit)
{
    TempDir dir;
    const auto files = makeDeepTree(dir.path(), 25, 200);
    ASSERT_EQ(files.size(), 25u);
    // Without this the test could pass on a tree whose paths the system still opens in one call.
    ASSERT_GT((dir / files.back().first).size(), static_cast<std::size_t>(PATH_MAX));
    std::vector<std::string> expected;
    for (const auto& file : files)
        expected.push_back(dir / file.first);
    // Both sides are sorted because only completeness matters here; order has its own test.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> listed = listing(dir.path());
    std::sort(listed.begin(), listed.end());
    // Compared as a bool, so a failure prints two counts instead of paths thousands of characters
    // long.
    EXPECT_TRUE(listed == expected) << listed.size() << " of " << expected.size() << " files listed";
    std::list<orvel_ustring> tree;
    EXPECT_TRUE(GetDirectoryTree(U(dir.path()), tree));
    EXPECT_EQ(tree.size(), files.size());
}

// A sub-folder that cannot be opened: GetDirectoryContents passes over it,
// GetDirectoryTree says so, and both list every other file.
TEST(Files, OnlyTheTreeListingReportsAFolderThatCannotBeOpened)
{
    TempDir dir;
    writeFile(dir / "a.txt", "a");
    makeFolders(dir / "closed");
    writeFile(dir / "closed/b.txt", "b");
    // The child gives up its privileges and must still be able to list the top folder, so that
    // only "closed" is out of reach.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "closed").c_str(), 0), 0);
    // Permission bits bind only an unprivileged process.
    ChildLimits limits;
    limits.dropPrivileges = true;
    // The child's findings come back as one integer, so each takes a bit of its own.
    const int result = runInChild(limits, [&] {
        std::list<orvel_ustring> contents;
        std::list<orvel_ustring> tree;
        const bool contentsRead = GetDirectoryContents(U(dir.path()), contents, true);
        const bool treeRead = GetDirectoryTree(U(dir.path()), tree);
        // Both lists must hold a.txt alone, since b.txt lies behind the closed folder.
        const bool sameFiles = contents.size() == 1 && contents == tree;
        return (contentsRead ? 1 : 0) | (treeRead ? 2 : 0) | (sameFiles ? 4 : 0);
    });
    // Permissions return before the result is checked, so the folder can be emptied however the
    // test ends.
    ASSERT_EQ(::chmod((dir / "closed").c_str(), 0755), 0);
    // The expected value is 5: bit 2 is missing because GetDirectoryTree returns false.
    EXPECT_EQ(result, 1 | 4) << "1: contents read, 2: tree read, 4: the same single file";
}

TEST(Files, WholeFilesRoundTrip)
{
    TempDir dir;
    const Bytes data = pseudoRandomBytes(100000, 7);
    ASSERT_TRUE(WriteBufferToFile(data.data(), data.size(), U(dir / "f.bin")));
    // A wrong starting value shows that the call really sets the size.
    std::size_t size = 99;
    // The caller owns the returned array, and the array form of unique_ptr releases it with
    // delete[].
    std::unique_ptr<unsigned char[]> read(ReadFileToBuffer(U(dir / "f.bin"), &size));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(size, data.size());
    EXPECT_EQ(Bytes(read.get(), read.get() + size), data);

    // A null buffer is accepted with length zero and still creates the file. Reading it back gives
    // a non-null pointer, which tells an empty file from a failed read, and size drops from 100000
    // to 0.
    ASSERT_TRUE(WriteBufferToFile(nullptr, 0, U(dir / "empty")));
    std::unique_ptr<unsigned char[]> empty(ReadFileToBuffer(U(dir / "empty"), &size));
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(Files, ReadingAMissingFileGivesNullAndZeroSize)
{
    TempDir dir;
    // Starts non-zero, so the zero below proves that a failed read resets it.
    std::size_t size = 42;
    EXPECT_EQ(ReadFileToBuffer(U(dir / "missing"), &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(ReadFileToBuffer(U(dir.path()), &size), nullptr);  // a folder
    // Writing does not create missing parent folders, unlike MakeDirectory.
    EXPECT_FALSE(WriteBufferToFile("x", 1, U(dir / "no/such/folder/f")));
}

TEST(Files, FileStatusAndOpenFile)
{
    TempDir dir;
    writeFile(dir / "f", "hello");
    struct stat st;
    ASSERT_TRUE(FileStatus(U(dir / "f"), st));
    EXPECT_EQ(st.st_size, 5);
    EXPECT_FALSE(FileStatus(U(dir / "missing"), st));
    std::FILE* file = OpenFile(U(dir / "f"), "rb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(OpenFile(U(dir / "missing"), "rb"), nullptr);
    // E9 before a slash is not valid UTF-8, yet the name keeps its bytes unchanged.
    EXPECT_EQ(FileSystemRepresentation(U("caf\xE9/x")), "caf\xE9/x");
}

}  // namespace
