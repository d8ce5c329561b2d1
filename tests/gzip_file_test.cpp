// ExtractGzippedFile: a gzip file decoded into another file. A source that
// cannot be read or is empty writes nothing; a source that is not gzip
// writes an empty destination.
#include <gtest/gtest.h>

#include <zip/zip.h>

#include "support/test_support.h"
#include "support/zlib_control.h"

namespace {

using namespace kestova_test;
using orvel::zip::ExtractGzippedFile;

TEST(ExtractGzippedFile, DecodesTheFirstMember)
{
    TempDir dir;
    const Bytes data = pseudoRandomBytes(100000, 3, 20);
    Bytes input = gzipMember(data);
    const Bytes second = gzipMember(textBytes("ignored"));
    input.insert(input.end(), second.begin(), second.end());
    writeFile(dir / "in.gz", input);

    ASSERT_TRUE(ExtractGzippedFile(U(dir / "in.gz"), U(dir / "out")));
    EXPECT_EQ(readFile(dir / "out"), data);
}

TEST(ExtractGzippedFile, MissingSourceWritesNothing)
{
    TempDir dir;
    EXPECT_FALSE(ExtractGzippedFile(U(dir / "missing.gz"), U(dir / "out")));
    EXPECT_FALSE(exists(dir / "out"));
}

TEST(ExtractGzippedFile, EmptySourceWritesNothing)
{
    TempDir dir;
    writeFile(dir / "empty.gz", Bytes());
    writeFile(dir / "out", "previous");
    EXPECT_FALSE(ExtractGzippedFile(U(dir / "empty.gz"), U(dir / "out")));
    EXPECT_EQ(readFile(dir / "out"), textBytes("previous"));
}

TEST(ExtractGzippedFile, NonGzipSourceWritesAnEmptyFile)
{
    TempDir dir;
    writeFile(dir / "plain.txt", "not compressed");
    writeFile(dir / "out", "previous contents");
    EXPECT_TRUE(ExtractGzippedFile(U(dir / "plain.txt"), U(dir / "out")));
    ASSERT_TRUE(exists(dir / "out"));
    EXPECT_TRUE(readFile(dir / "out").empty());
}

TEST(ExtractGzippedFile, TruncatedSourceWritesWhatCouldBeDecoded)
{
    TempDir dir;
    const Bytes data = textBytes(std::string(5000, 'x') + "tail");
    Bytes input = gzipMember(data, 0);
    input.resize(10 + 5 + 2000);  // header, stored-block header, 2000 data bytes
    writeFile(dir / "cut.gz", input);
    ASSERT_TRUE(ExtractGzippedFile(U(dir / "cut.gz"), U(dir / "out")));
    EXPECT_EQ(readFile(dir / "out"), Bytes(data.begin(), data.begin() + 2000));
}

TEST(ExtractGzippedFile, UnwritableDestinationFails)
{
    TempDir dir;
    writeFile(dir / "in.gz", gzipMember(textBytes("data")));
    EXPECT_FALSE(ExtractGzippedFile(U(dir / "in.gz"), U(dir / "no-such-folder/out")));
}

TEST(ExtractGzippedFile, SourceThatIsAFolderFails)
{
    TempDir dir;
    makeFolders(dir / "folder.gz");
    EXPECT_FALSE(ExtractGzippedFile(U(dir / "folder.gz"), U(dir / "out")));
    EXPECT_FALSE(exists(dir / "out"));
}

}  // namespace
