// Zipper::SetBaseFolder: paths in several folders go into one archive
// through one open, each named from the base set before it was added, and
// the archive (by any path) is never stored in itself.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zip/zip.h>

#include "support/test_support.h"

namespace {

using namespace kestova_test;
using orvel::zip::ErrorCode;
using orvel::zip::Zipper;

TEST(WriterBaseFolder, NamesEachPathFromTheBaseSetBeforeIt)
{
    TempDir dir;
    makeFolders(dir / "one/tree/sub");
    makeFolders(dir / "two");
    writeFile(dir / "one/tree/sub/a.txt", "a");
    writeFile(dir / "two/b.txt", "b");
    writeFile(dir / "c.txt", "c");
    struct Row {
        std::string base;  // relative to the test's folder; "-" for none, which names a path by itself
        std::string path;
    };
    const Row rows[] = {
        {"one", "one/tree"}, {"two", "two/b.txt"}, {"-", "c.txt"}, {"one/tree", "two/../one/tree/sub"}};

    Zipper zipper(U(dir / "out.zip"), U(dir / "one"), false);
    ASSERT_TRUE(zipper.IsOpen());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        zipper.SetBaseFolder(row.base == "-" ? U("") : U(dir / row.base));
        EXPECT_EQ(zipper.LastError().code, ErrorCode::None);
        // The archive itself, among the paths, is skipped.
        EXPECT_TRUE(zipper.AddFileorFolderToZip(U(dir / "out.zip"), true));
        EXPECT_TRUE(zipper.AddFileorFolderToZip(U(dir / row.path), true)) << zipper.LastError().message();
    }
    ASSERT_TRUE(zipper.CloseZip()) << zipper.LastError().message();
    EXPECT_EQ(entryNames(dir / "out.zip"),
              (std::vector<std::string>{"tree/sub/a.txt", "b.txt", dir / "c.txt", "sub/a.txt"}));
}

}  // namespace
