// Entry names longer than 255 bytes. The whole stored name is read: a deep
// tree whose components each fit the file system extracts under its full
// name and is found by it. What the file system cannot hold, a component
// over 255 bytes or an output path over PATH_MAX (4096), is refused with -1
// before anything is made, rather than written under some shorter name.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <zip/zip.h>

#include "support/file_tree.h"
#include "support/test_support.h"

namespace {

using namespace kestova_test;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

constexpr int kRefused = -1;

const Bytes kContent = textBytes("a file at the end of a long name\n");

// Whether path is there and holds exactly expected.
::testing::AssertionResult holds(const std::string& path, const Bytes& expected)
{
    if (!exists(path))
        return ::testing::AssertionFailure() << "missing: " << path;
    if (readFile(path) != expected)
        return ::testing::AssertionFailure() << "other bytes in " << path;
    return ::testing::AssertionSuccess();
}

// count components of length bytes each, joined by "/"; each component is
// one letter repeated, a different letter for each.
std::string components(std::size_t count, std::size_t length)
{
    std::string name;
    for (std::size_t i = 0; i < count; ++i) {
        name += i == 0 ? "" : "/";
        name += std::string(length, static_cast<char>('a' + i % 26));
    }
    return name;
}

// A name of 200-byte folders and a last component of at most 255 bytes,
// such that destination + "/" + name is total bytes long.
std::string nameForOutputLength(std::size_t destinationLength, std::size_t total)
{
    std::size_t left = total - destinationLength - 1;
    std::string name;
    for (char letter = 'a'; left > 255; ++letter, left -= 201)
        name += std::string(200, letter) + "/";
    return name + std::string(left, 'z');
}

struct NameCase {
    const char* what;
    // The entry's name, for a destination folder of destinationLength bytes
    // (so that a row can aim at an output path length).
    std::string (*name)(std::size_t destinationLength);
    bool extracts;
};

void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << c.what;
}

const NameCase kNameCases[] = {
    {"TwentyComponentsOfTwentyBytes", [](std::size_t) { return components(20, 20); }, true},
    {"TwoHundredFiftySixBytesInShortComponents",
     [](std::size_t) { return components(5, 50) + "/" + std::string(1, 'z'); }, true},
    {"FileComponentOfExactly255Bytes", [](std::size_t) { return "d/" + std::string(255, 'f'); }, true},
    {"FolderComponentsOfExactly255Bytes", [](std::size_t) { return components(3, 255) + "/f.txt"; }, true},
    {"ThreeThousandBytes", [](std::size_t) { return components(15, 199); }, true},
    {"OutputPathJustUnder4096", [](std::size_t d) { return nameForOutputLength(d, 4090); }, true},
    {"FileComponentOf256Bytes", [](std::size_t) { return std::string(256, 'f'); }, false},
    {"FileComponentOf256BytesInAFolder", [](std::size_t) { return "a/" + std::string(256, 'f'); }, false},
    {"FolderComponentOf256Bytes", [](std::size_t) { return "a/" + std::string(256, 'd') + "/f.txt"; }, false},
    {"FolderEntryOf256Bytes", [](std::size_t) { return "a/" + std::string(256, 'd') + "/"; }, false},
    {"ComponentOf1000Bytes", [](std::size_t) { return std::string(1000, 'f'); }, false},
    {"NameOver4096Bytes", [](std::size_t) { return components(21, 199); }, false},
    {"OutputPathOver4096",  // the name alone would fit
     [](std::size_t d) { return nameForOutputLength(d, 4100); }, false},
};

class LongNameTest : public ::testing::TestWithParam<NameCase> {
protected:
    void SetUp() override
    {
        name_ = GetParam().name(destination().size());
        Zipper zipper(U(archive()), U(""), false);
        const bool folder = name_.back() == '/';
        ASSERT_TRUE(zipper.AddBufferToZip(U(name_), folder ? Bytes() : kContent, Zipper::DefaultCompression));
        ASSERT_TRUE(zipper.CloseZip());
        ASSERT_EQ(entryNames(archive()), std::vector<std::string>{name_}) << "stored name differs";
    }

    std::string archive() const { return tmp_ / "in.zip"; }
    // Short, so that the rows decide the output path's length.
    std::string destination() const { return tmp_ / "d"; }
    std::string outputPath() const { return destination() + "/" + name_; }

    TempDir tmp_;
    std::string name_;
};

// Through each way in, the entry lands under its whole name, or is refused
// with nothing made.
TEST_P(LongNameTest, ExtractsUnderTheWholeNameOrIsRefused)
{
    const bool folder = name_.back() == '/';
    {
        UnZipper reader(U(archive()), U(destination()));
        reader.SetRecording(true);
        EXPECT_EQ(reader.ExtractCurrentFile(), GetParam().extracts ? 0 : kRefused);
        if (!GetParam().extracts) {
            EXPECT_TRUE(reader.RecordedPaths().empty());
        }
    }
    if (!GetParam().extracts) {
        EXPECT_EQ(listTree(tmp_.path()), std::vector<std::string>{"in.zip"}) << "nothing is made";
        EXPECT_EQ(UnZipper::UnZip(U(archive()), U(destination())), 0);
        EXPECT_EQ(listTree(destination()), std::vector<std::string>());
        EXPECT_FALSE(UnZipper::ExtractOneFile(U(archive()), U(name_), U(destination())));
        UnZipper reader(U(archive()), U(destination()));
        EXPECT_FALSE(reader.ExtractFile(U(name_)));
        EXPECT_EQ(listTree(destination()), std::vector<std::string>());
        return;
    }
    if (folder) {
        EXPECT_EQ(permissionBits(outputPath()) & 0700u, 0700u);
    } else {
        EXPECT_TRUE(holds(outputPath(), kContent));
    }

    removeTree(destination());
    EXPECT_EQ(UnZipper::UnZip(U(archive()), U(destination())), 1);
    EXPECT_TRUE(folder ? exists(outputPath()) : holds(outputPath(), kContent));
}

INSTANTIATE_TEST_SUITE_P(Names, LongNameTest, ::testing::ValuesIn(kNameCases),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                             return std::string(info.param.what);
                         });

// The rows with a file to look up: those that extract, other than folders
// (whose names end with "/" whatever the destination).
std::vector<NameCase> lookupCases()
{
    std::vector<NameCase> cases;
    for (const NameCase& c : kNameCases) {
        if (c.extracts && c.name(1).back() != '/')
            cases.push_back(c);
    }
    return cases;
}

class LongNameLookupTest : public LongNameTest {};

// The whole name finds the entry; its first 255 bytes do not.
TEST_P(LongNameLookupTest, LookupsUseTheWholeName)
{
    UnZipper reader(U(archive()), U(destination()));
    EXPECT_TRUE(reader.ExtractFile(U(name_)));
    EXPECT_TRUE(holds(outputPath(), kContent));
    Bytes buffer = textBytes("old");
    EXPECT_TRUE(reader.ExtractFileToBuffer(U(name_), &buffer));
    EXPECT_EQ(buffer, kContent);
    std::ostringstream stream;
    EXPECT_TRUE(reader.ExtractFileToOStream(U(name_), &stream));
    EXPECT_EQ(stream.str(), std::string(kContent.begin(), kContent.end()));
    if (name_.size() > 255) {
        Bytes untouched = textBytes("old");
        EXPECT_FALSE(reader.ExtractFileToBuffer(U(name_.substr(0, 255)), &untouched));
        EXPECT_EQ(untouched, textBytes("old"));
        EXPECT_FALSE(reader.ExtractFile(U(name_.substr(0, 255))));
    }
    EXPECT_TRUE(UnZipper::ExtractOneFile(U(archive()), U(name_), U(tmp_ / "one")));
    EXPECT_TRUE(holds(tmp_ / "one/" + name_, kContent));
}

INSTANTIATE_TEST_SUITE_P(Names, LongNameLookupTest, ::testing::ValuesIn(lookupCases()),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                             return std::string(info.param.what);
                         });

// A refused name stops UnZip, but what came before it stays, and a long
// name that fits comes out alongside short ones.
TEST(LongNameMixTest, RefusedNameAfterGoodOnes)
{
    TempDir tmp;
    const std::string deep = components(20, 20);
    const std::string tooLong = "a/" + std::string(256, 'f');
    {
        Zipper zipper(U(tmp / "in.zip"), U(""), false);
        ASSERT_TRUE(zipper.AddBufferToZip(U("short.txt"), kContent, Zipper::DefaultCompression));
        ASSERT_TRUE(zipper.AddBufferToZip(U(deep), kContent, Zipper::DefaultCompression));
        ASSERT_TRUE(zipper.AddBufferToZip(U(tooLong), kContent, Zipper::DefaultCompression));
        ASSERT_TRUE(zipper.AddBufferToZip(U("after.txt"), kContent, Zipper::DefaultCompression));
    }
    const std::string dest = tmp / "d";
    EXPECT_EQ(UnZipper::UnZip(U(tmp / "in.zip"), U(dest)), 0);
    EXPECT_TRUE(holds(dest + "/short.txt", kContent));
    EXPECT_TRUE(holds(dest + "/" + deep, kContent));
    EXPECT_FALSE(exists(dest + "/a")) << "no folder for the refused entry";
    EXPECT_FALSE(exists(dest + "/after.txt")) << "UnZip stops at the refused entry";

    // Entries after it are still found by name.
    UnZipper reader(U(tmp / "in.zip"), U(dest));
    EXPECT_TRUE(reader.ExtractFile(U("after.txt")));
    EXPECT_FALSE(reader.ExtractFile(U(tooLong)));
    EXPECT_TRUE(reader.ExtractFile(U(deep)));
}

}  // namespace
