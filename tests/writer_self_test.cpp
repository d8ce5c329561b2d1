// The archive being written never goes into itself, whatever path reaches
// it. Comparing path strings misses a folder reached through a link, a link
// to the archive inside the tree and a hard link: each of those would add
// the growing archive to itself. The writer compares device and inode too;
// the skip is the same as for the archive's own path (true, nothing
// written), through AddFileToZip, AddFileorFolderToZip and FileorFolder.
// Every archive made is also judged by Python's zipfile.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <zip/zip.h>

#include "support/file_tree.h"
#include "support/test_support.h"

using namespace kestova_test;
using orvel::zip::Zipper;

namespace {

void symlinkOrThrow(const std::string& target, const std::string& link)
{
    if (::symlink(target.c_str(), link.c_str()) != 0)
        throw std::runtime_error("cannot link " + link);
}

void hardLinkOrThrow(const std::string& existing, const std::string& link)
{
    if (::link(existing.c_str(), link.c_str()) != 0)
        throw std::runtime_error("cannot hard-link " + link);
}

// The file an open archive is being written to until CloseZip: the one
// temporary (".kestova-" and six characters) in the archive's folder.
std::string fileBeingWritten(const std::string& folder)
{
    std::string found;
    for (const std::string& name : listTree(folder)) {
        if (name.compare(0, 9, ".kestova-") == 0 && name.find('/') == std::string::npos) {
            if (!found.empty())
                throw std::runtime_error("two temporaries in " + folder);
            found = folder + "/" + name;
        }
    }
    if (found.empty())
        throw std::runtime_error("no temporary in " + folder);
    return found;
}

// Every case starts from root/real/a.txt and root/real/sub/b.txt, makes its
// links, archives, and returns the result of the calls (all must be true).
struct SelfCase {
    const char* label;
    bool (*run)(const std::string& root);
    const char* archive;                // relative to root: the archive to read back
    std::vector<std::string> expected;  // its entry names, sorted
};

void PrintTo(const SelfCase& c, std::ostream* out)
{
    *out << c.label;
}

const SelfCase kCases[] = {
    {"folder through a link, by AddFileorFolderToZip",
     [](const std::string& root) {
         // link -> real: the tree lists link/out.zip, the archive is real/out.zip.
         symlinkOrThrow("real", root + "/link");
         Zipper zipper(U(root + "/real/out.zip"), U(root + "/link"), false);
         return zipper.AddFileorFolderToZip(U(root + "/link"), true);
     },
     "real/out.zip",
     {"a.txt", "sub/b.txt"}},
    {"archive through a linked folder, by AddFileToZip",
     [](const std::string& root) {
         symlinkOrThrow("real", root + "/link");
         Zipper zipper(U(root + "/real/out.zip"), U(root + "/link"), false);
         return zipper.AddFileToZip(U(root + "/link/out.zip"), true) &&
                zipper.AddFileToZip(U(root + "/link/a.txt"), true);
     },
     "real/out.zip",
     {"a.txt"}},
    {"relative link to the archive inside the tree",
     [](const std::string& root) {
         symlinkOrThrow("../out.zip", root + "/real/sub/self.zip");
         Zipper zipper(U(root + "/real/out.zip"), U(root + "/real"), false);
         return zipper.AddFileorFolderToZip(U(root + "/real"), true);
     },
     "real/out.zip",
     {"a.txt", "sub/b.txt"}},
    {"absolute link to the archive, added alone",
     [](const std::string& root) {
         symlinkOrThrow(root + "/real/out.zip", root + "/abs.zip");
         Zipper zipper(U(root + "/real/out.zip"), U(root + "/real"), false);
         return zipper.AddFileToZip(U(root + "/abs.zip"), true) &&
                zipper.AddFileorFolderToZip(U(root + "/real"), true);
     },
     "real/out.zip",
     {"a.txt", "sub/b.txt"}},
    {"hard link to the archive inside the tree",
     [](const std::string& root) {
         Zipper zipper(U(root + "/real/out.zip"), U(root + "/real"), false);
         // The file written exists once opened; the second name is made then.
         hardLinkOrThrow(fileBeingWritten(root + "/real"), root + "/real/sub/hard.zip");
         return zipper.AddFileorFolderToZip(U(root + "/real"), true);
     },
     "real/out.zip",
     {"a.txt", "sub/b.txt"}},
    {"hard link to the archive outside the tree, added alone",
     [](const std::string& root) {
         Zipper zipper(U(root + "/real/out.zip"), U(root + "/real"), false);
         hardLinkOrThrow(fileBeingWritten(root + "/real"), root + "/hard.zip");
         return zipper.AddFileToZip(U(root + "/hard.zip"), true) &&
                zipper.AddFileToZip(U(root + "/real/a.txt"), true);
     },
     "real/out.zip",
     {"a.txt"}},
    {"the old archive being replaced, by its path and by a hard link",
     [](const std::string& root) {
         // Until CloseZip the old archive is at the path; neither it nor the
         // file written beside it goes into the new one.
         {
             Zipper old(U(root + "/real/out.zip"), U(root + "/real"), false);
             if (!old.AddFileToZip(U(root + "/real/a.txt"), true))
                 return false;
         }
         hardLinkOrThrow(root + "/real/out.zip", root + "/real/sub/old.zip");
         Zipper zipper(U(root + "/real/out.zip"), U(root + "/real"), false);
         return zipper.AddFileToZip(U(root + "/real/out.zip"), true) &&
                zipper.AddFileorFolderToZip(U(root + "/real"), true) && zipper.CloseZip();
     },
     "real/out.zip",
     {"a.txt", "sub/b.txt"}},
    {"FileorFolder through a link to the archive's own folder",
     [](const std::string& root) {
         // real/self -> . : FileorFolder("real/self") writes real/self.zip,
         // which the walk of real/self lists as real/self/self.zip.
         symlinkOrThrow(".", root + "/real/self");
         return Zipper::FileorFolder(U(root + "/real/self"), U(root + "/real/self"), false, true);
     },
     "real/self.zip",
     {"a.txt", "sub/b.txt"}},
    {"FileorFolder with a link to the archive inside the tree",
     [](const std::string& root) {
         symlinkOrThrow("../real.zip", root + "/real/back.zip");
         return Zipper::FileorFolder(U(root + "/real"), U(root + "/real"), false, true);
     },
     "real.zip",
     {"a.txt", "sub/b.txt"}},
    {"a second archive opened by the same object",
     [](const std::string& root) {
         // The first archive's identity is taken, then a second archive is
         // opened (possibly at the first one's handle address): the second
         // is kept out, and the first, finished now, is an ordinary file.
         symlinkOrThrow("real", root + "/link");
         Zipper zipper(U(root + "/real/first.zip"), U(root + "/link"), false);
         const bool first = zipper.AddFileToZip(U(root + "/link/first.zip"), true) &&
                            zipper.AddFileToZip(U(root + "/real/a.txt"), true);
         return first && zipper.OpenZip(U(root + "/real/second.zip"), U(root + "/link"), false) &&
                zipper.AddFileorFolderToZip(U(root + "/link"), true) && zipper.CloseZip();
     },
     "real/second.zip",
     {"a.txt", "first.zip", "sub/b.txt"}},
    {"append through a linked folder",
     [](const std::string& root) {
         symlinkOrThrow("real", root + "/link");
         {
             Zipper zipper(U(root + "/real/out.zip"), U(root + "/real"), false);
             if (!zipper.AddFileToZip(U(root + "/real/a.txt"), true))
                 return false;
         }
         Zipper zipper(U(root + "/real/out.zip"), U(root + "/link"), true);
         return zipper.AddFileorFolderToZip(U(root + "/link"), true) && zipper.CloseZip();
     },
     "real/out.zip",
     {"a.txt", "a.txt", "sub/b.txt"}},
};

class SelfInclusion : public ::testing::TestWithParam<SelfCase> {};

TEST_P(SelfInclusion, TheArchiveIsLeftOutAndTheCallsSucceed)
{
    const SelfCase& c = GetParam();
    TempDir dir;
    makeFolders(dir / "real/sub");
    writeFile(dir / "real/a.txt", "a");
    writeFile(dir / "real/sub/b.txt", "b");

    EXPECT_TRUE(c.run(dir.path()));

    const std::string archive = dir / c.archive;
    std::vector<std::string> names = entryNames(archive);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.expected);

    if (haveProgram("python3")) {
        std::string output;
        EXPECT_EQ(runCommand(python() +
                                 " -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).testzip())' " +
                                 shellQuote(archive),
                             &output),
                  0)
            << output;
        EXPECT_EQ(output, "None\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SelfInclusion, ::testing::ValuesIn(kCases));

}  // namespace
