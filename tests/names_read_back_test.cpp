// Names that read back as they were given: the writer refuses a buffer's
// name that its own reader would refuse or lose, a name that is no UTF-8
// comes back as the same bytes through the library and through Info-ZIP's
// zip and unzip, and a Unicode Path field never turns a file into a folder
// or a folder into a file.
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zip/zip.h>

#include "support/file_tree.h"
#include "support/test_support.h"
#include "support/zip_builder.h"

using namespace kestova_test;
using orvel::zip::EntryInfo;
using orvel::zip::ErrorCode;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

namespace {

struct BufferName {
    const char* name;
    std::size_t length;
    bool stored;
    const char* extractedAs;  // below the destination; null when refused
};

const BufferName kBufferNames[] = {
    {"", 0, false, nullptr},
    {"../up.txt", 3, false, nullptr},
    {"a/../../up2.txt", 3, false, nullptr},
    {"/../x.txt", 3, false, nullptr},
    {"..", 0, false, nullptr},
    {".", 3, false, nullptr},
    {"a/..", 3, false, nullptr},
    {"/", 3, false, nullptr},
    {"dir/", 3, false, nullptr},
    {"dir/", 0, true, "dir/"},
    {"/abs.txt", 3, true, "abs.txt"},
    {"a/../b.txt", 3, true, "b.txt"},
    {"plain.txt", 3, true, "plain.txt"},
};

// Every name is tried in one archive: the refused ones leave no trace, and
// the others are extracted where the reader puts them.
TEST(BufferNames, RefusedWhenTheReaderWouldRefuseOrLoseThem)
{
    TempDir dir;
    const std::string archive = dir / "names.zip";
    std::vector<std::string> stored;
    {
        Zipper zipper(U(archive), U(""), false);
        for (const BufferName& c : kBufferNames) {
            const std::vector<unsigned char> data(c.length, 'x');
            EXPECT_EQ(zipper.AddBufferToZip(U(c.name), data, Zipper::DefaultCompression), c.stored)
                << '"' << c.name << "\" with " << c.length << " bytes";
            EXPECT_EQ(zipper.LastError().code, c.stored ? ErrorCode::None : ErrorCode::NameRefused) << c.name;
            if (c.stored)
                stored.push_back(c.name);
        }
        ASSERT_TRUE(zipper.CloseZip());
    }
    EXPECT_EQ(entryNames(archive), stored);
    const std::string out = dir / "out";
    EXPECT_EQ(UnZipper::UnZip(U(archive), U(out)), static_cast<int>(stored.size()));
    std::vector<std::string> extracted;
    for (const BufferName& c : kBufferNames) {
        if (c.extractedAs != nullptr)
            extracted.push_back(c.extractedAs);
    }
    std::vector<std::string> tree = listTree(out);
    std::sort(extracted.begin(), extracted.end());
    tree.erase(std::remove(tree.begin(), tree.end(), "a/"), tree.end());
    EXPECT_EQ(tree, extracted);
}

// A name holding a zero unit would be stored cut at it.
TEST(BufferNames, AZeroUnitIsRefused)
{
    TempDir dir;
    orvel::utils::orvel_ustring name = U("before");
    name += 0;
    name += 'x';
    Zipper zipper(U(dir / "a.zip"), U(""), false);
    EXPECT_FALSE(zipper.AddBufferToZip(name, textBytes("data"), Zipper::DefaultCompression));
    EXPECT_EQ(zipper.LastError().code, ErrorCode::NameRefused);
}

const std::string kLatin1Name = "caf\xE9.txt";  // "café.txt" in Latin-1: no UTF-8

class Latin1Names : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeFolders(dir / "src");
        writeFile(dir / "src/" + kLatin1Name, "latin-1 name");
    }
    TempDir dir;
};

TEST_F(Latin1Names, ComeBackAsTheSameBytesThroughTheLibrary)
{
    const std::string archive = dir / "k.zip";
    {
        Zipper zipper(U(archive), U(dir / "src"), false);
        ASSERT_TRUE(zipper.AddFileToZip(U(dir / "src/" + kLatin1Name), false));
        ASSERT_TRUE(zipper.AddBufferToZip(U("dir\xE9/"), Bytes(), Zipper::DefaultCompression));
        ASSERT_TRUE(zipper.CloseZip());
    }
    UnZipper reader(U(archive), U(dir / "out"));
    const std::vector<EntryInfo> entries = reader.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name.utf8(), kLatin1Name);
    EXPECT_EQ(entries[0].mode, 0100644u);
    EXPECT_TRUE(entries[1].isFolder);
    EXPECT_EQ(reader.Extract(), 2);
    EXPECT_EQ(listTree(dir / "out"), (std::vector<std::string>{kLatin1Name, "dir\xE9/"}));
    EXPECT_EQ(readFile(dir / "out/" + kLatin1Name), textBytes("latin-1 name"));
}

// Info-ZIP's unzip extracts the library's entry under the same bytes, and
// the library extracts Info-ZIP zip's.
TEST_F(Latin1Names, ComeBackAsTheSameBytesThroughInfoZip)
{
    if (!haveProgram("zip") || !haveProgram("unzip"))
        GTEST_SKIP() << "Info-ZIP's zip and unzip are needed";
    const std::string ours = dir / "k.zip";
    {
        Zipper zipper(U(ours), U(dir / "src"), false);
        ASSERT_TRUE(zipper.AddFileToZip(U(dir / "src/" + kLatin1Name), false));
        ASSERT_TRUE(zipper.CloseZip());
    }
    std::string output;
    ASSERT_EQ(
        runCommand("LC_ALL=C unzip -q " + shellQuote(ours) + " -d " + shellQuote(dir / "by-unzip"), &output),
        0)
        << output;
    EXPECT_EQ(listTree(dir / "by-unzip"), std::vector<std::string>{kLatin1Name});
    EXPECT_EQ(permissionBits(dir / "by-unzip/" + kLatin1Name), 0644u);

    const std::string theirs = dir / "z.zip";
    ASSERT_EQ(runCommand("cd " + shellQuote(dir / "src") + " && LC_ALL=C zip -q " + shellQuote(theirs) + " " +
                             shellQuote(kLatin1Name),
                         &output),
              0)
        << output;
    EXPECT_EQ(UnZipper::UnZip(U(theirs), U(dir / "by-kestova")), 1);
    EXPECT_EQ(listTree(dir / "by-kestova"), std::vector<std::string>{kLatin1Name});
    EXPECT_EQ(readFile(dir / "by-kestova/" + kLatin1Name), textBytes("latin-1 name"));
}

// A Unicode Path field for stored, naming it name.
Bytes unicodePath(const std::string& stored, const std::string& name)
{
    Bytes body{1};
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(stored.data()), static_cast<uInt>(stored.size())));
    for (int shift = 0; shift < 32; shift += 8)
        body.push_back(static_cast<unsigned char>(crc >> shift));
    body.insert(body.end(), name.begin(), name.end());
    return extraBlock(0x7075, static_cast<std::uint16_t>(body.size()), body);
}

// Whether an entry is a folder is its stored name's to say: a field that
// disagrees is ignored, in the listing and in extraction alike.
TEST(UnicodePathFolders, NeverTurnAFileIntoAFolderOrBack)
{
    TempDir dir;
    BuiltEntry file = storedEntry("cfile", textBytes("file data"));
    file.centralExtra = unicodePath("cfile", "cfile/");
    BuiltEntry folder = folderEntry("cdir/");
    folder.centralExtra = unicodePath("cdir/", "cdir");
    writeFile(dir / "a.zip", buildZip({file, folder}));

    UnZipper reader(U(dir / "a.zip"), U(dir / "out"));
    const std::vector<EntryInfo> entries = reader.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, U("cfile"));
    EXPECT_FALSE(entries[0].isFolder);
    EXPECT_EQ(entries[1].name, U("cdir/"));
    EXPECT_TRUE(entries[1].isFolder);
    EXPECT_EQ(reader.Extract(), 2);
    EXPECT_EQ(listTree(dir / "out"), (std::vector<std::string>{"cdir/", "cfile"}));
    EXPECT_EQ(readFile(dir / "out/cfile"), textBytes("file data"));
}

}  // namespace
