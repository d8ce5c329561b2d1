// Output folders opened as descriptors, and files made relative to them.
// openOrMakeFolderBelow must reach only real folders below its top, whatever
// stands where a folder is expected (a link at any depth, a dangling link, a
// file), and make what is missing. A ReplacementFile made in an open folder
// must finish or give up in that folder even when its path is swapped for a
// link meanwhile: nothing lands where the link points, and no temporary
// file is left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include <zip/io/folder_descriptors.h>
#include <zip/io/replacement_file.h>

#include "support/file_tree.h"
#include "support/test_support.h"

namespace {

using namespace kestova_test;
using orvel::zip::detail::Descriptor;
using orvel::zip::detail::openFolder;
using orvel::zip::detail::openOrMakeFolderBelow;
using orvel::zip::detail::ReplacementFile;

void makeSymlink(const std::string& target, const std::string& path)
{
    if (::symlink(target.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot link " + path);
}

// Whether descriptor is the folder at path (links followed).
bool isFolderAt(const Descriptor& descriptor, const std::string& path)
{
    struct stat opened;
    struct stat named;
    return descriptor && ::fstat(descriptor.get(), &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
           S_ISDIR(named.st_mode) && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// O_NOFOLLOW on a link gives ELOOP; with a lookup-only open, ENOTDIR.
const std::vector<int> kLinkErrors = {ELOOP, ENOTDIR};

struct FolderCase {
    const char* what;
    // Prepares top/ and elsewhere/ (both made, empty).
    void (*prepare)(const std::string& top, const std::string& elsewhere);
    std::string relative;
    bool reached;
    std::vector<int> errors;  // errno when not reached: one of these
};

const FolderCase kFolderCases[] = {
    {"everything missing is made", [](const std::string&, const std::string&) {}, "a/b/c", true, {}},
    {"everything there",
     [](const std::string& t, const std::string&) { makeFolders(t + "/a/b/c"); },
     "a/b/c",
     true,
     {}},
    {"the top itself, empty", [](const std::string&, const std::string&) {}, "", true, {}},
    {"the top itself, a dot", [](const std::string&, const std::string&) {}, ".", true, {}},
    {"a link at the first component",
     [](const std::string& t, const std::string& e) {
         makeFolders(e + "/b/c");
         makeSymlink(e, t + "/a");
     },
     "a/b/c", false, kLinkErrors},
    {"a link in the middle",
     [](const std::string& t, const std::string& e) {
         makeFolders(t + "/a");
         makeFolders(e + "/c");
         makeSymlink(e, t + "/a/b");
     },
     "a/b/c", false, kLinkErrors},
    {"a link at the last folder",
     [](const std::string& t, const std::string& e) {
         makeFolders(t + "/a/b");
         makeSymlink(e, t + "/a/b/c");
     },
     "a/b/c", false, kLinkErrors},
    {"a relative link",
     [](const std::string& t, const std::string&) {
         makeFolders(t + "/real/b");
         makeSymlink("real", t + "/a");
     },
     "a/b", false, kLinkErrors},
    {"a dangling link is not made into its target",
     [](const std::string& t, const std::string& e) { makeSymlink(e + "/missing", t + "/a"); }, "a/b", false,
     kLinkErrors},
    {"a file in the way",
     [](const std::string& t, const std::string&) { writeFile(t + "/a", std::string("not a folder")); },
     "a/b",
     false,
     {ENOTDIR}},
    {"a climbing component", [](const std::string&, const std::string&) {}, "a/../b", false, {EINVAL}},
};

TEST(FolderDescriptorsTest, OpensOrMakesOnlyRealFoldersBelowTheTop)
{
    for (const FolderCase& c : kFolderCases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const std::string top = tmp / "top";
        const std::string elsewhere = tmp / "elsewhere";
        makeFolders(top);
        makeFolders(elsewhere);
        c.prepare(top, elsewhere);
        const std::vector<std::string> elsewhereBefore = listTree(elsewhere);

        const Descriptor topFolder = openFolder(top);
        ASSERT_TRUE(topFolder);
        errno = 0;
        const Descriptor reached = openOrMakeFolderBelow(topFolder.get(), c.relative);
        const int error = errno;
        EXPECT_EQ(static_cast<bool>(reached), c.reached);
        if (c.reached) {
            EXPECT_TRUE(isFolderAt(reached, top + "/" + c.relative));
        } else {
            EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), error), c.errors.end())
                << "errno " << error;
        }
        EXPECT_EQ(listTree(elsewhere), elsewhereBefore) << "nothing made through a link";
    }
}

// The destination named by the caller may itself be a link, and an empty
// path is the current folder.
TEST(FolderDescriptorsTest, TheNamedFolderMayBeALink)
{
    TempDir tmp;
    makeFolders(tmp / "real");
    makeSymlink(tmp / "real", tmp / "linked");
    EXPECT_TRUE(isFolderAt(openFolder(tmp / "linked"), tmp / "real"));
    EXPECT_TRUE(isFolderAt(openFolder(""), "."));
    EXPECT_FALSE(openFolder(tmp / "missing"));
}

// ---------------------------------------------------------------------------
// A replacement file whose folder is swapped for a link while it is open.
// ---------------------------------------------------------------------------

struct SwapCase {
    const char* what;
    // Puts what is at folder/f beforehand: nothing, a file or a link.
    void (*prepare)(const std::string& folder, const std::string& elsewhere);
    bool finish;                    // finish, or abandon
    std::vector<std::string> left;  // in the real folder afterwards
};

const SwapCase kSwapCases[] = {
    {"a free name, finished", [](const std::string&, const std::string&) {}, true, {"f"}},
    {"a file at the name, finished",
     [](const std::string& f, const std::string&) { writeFile(f + "/f", std::string("before")); },
     true,
     {"f"}},
    {"a link at the name, finished",
     [](const std::string& f, const std::string& e) { makeSymlink(e + "/victim", f + "/f"); },
     true,
     {"f"}},
    {"a file at the name, abandoned",
     [](const std::string& f, const std::string&) { writeFile(f + "/f", std::string("before")); },
     false,
     {"f"}},
    {"a free name, abandoned", [](const std::string&, const std::string&) {}, false, {"f"}},
};

TEST(FolderDescriptorsTest, ReplacementFileStaysInItsFolderWhenThePathIsSwapped)
{
    const Bytes content = textBytes("the new file\n");
    for (const SwapCase& c : kSwapCases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const std::string folder = tmp / "folder";
        const std::string moved = tmp / "moved";
        const std::string elsewhere = tmp / "elsewhere";
        makeFolders(folder);
        makeFolders(elsewhere);
        writeFile(elsewhere + "/victim", std::string("outside"));
        c.prepare(folder, elsewhere);
        const bool nameTaken = !listTree(folder).empty();
        const Bytes before = nameTaken ? readFile(folder + "/f") : Bytes();

        ReplacementFile file;
        ASSERT_TRUE(file.createAtFreeName(openFolder(folder), "f", ReplacementFile::kOrdinaryMode));
        ASSERT_TRUE(file.write(content.data(), content.size()));
        // The real folder moves away and a link to elsewhere takes its path.
        ASSERT_EQ(::rename(folder.c_str(), moved.c_str()), 0);
        makeSymlink(elsewhere, folder);
        if (c.finish) {
            EXPECT_TRUE(file.finish());
        } else {
            file.abandon();
        }

        EXPECT_EQ(listTree(moved), c.left) << "no temporary file left";
        EXPECT_EQ(listTree(elsewhere), std::vector<std::string>{"victim"});
        EXPECT_EQ(readFile(elsewhere + "/victim"), textBytes("outside"));
        if (c.finish) {
            EXPECT_EQ(readFile(moved + "/f"), content);
        } else if (nameTaken) {
            EXPECT_EQ(readFile(moved + "/f"), before) << "what was at the name stays";
        }
    }
}

}  // namespace
