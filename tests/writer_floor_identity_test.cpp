// The writer deflates entries itself and hands minizip the finished data;
// the archives must still be byte for byte those of minizip deflating on its
// own with the same settings (the benchmark floor program), internal text
// attribute, flags, sizes and CRC-32 included. The cases cover what decides
// those bytes: empty data, data that fits in the first deflate block or
// spans many, output across minizip's 64 KiB buffer, text and binary
// classification, stored blocks at level 0, and levels changing between
// entries of one archive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zip/zip.h>

#include "floor.h"
#include "support/test_support.h"

using namespace kestova_test;
using orvel::zip::Zipper;

namespace {

struct Content {
    const char* name;
    Bytes (*make)();
};

Bytes empty()
{
    return {};
}
Bytes shortText()
{
    return textBytes("a short line of text\n");
}
Bytes longText()
{
    return pseudoRandomBytes(300000, 3, 26);  // letters only: classified as text
}
Bytes repetitive()
{
    return Bytes(3 << 20, 'x');  // few blocks, each taking in megabytes
}
Bytes binary()
{
    Bytes data = pseudoRandomBytes(150000, 4, 16);  // small values: binary
    return data;
}
Bytes incompressible()
{
    return pseudoRandomBytes(200000, 5);
}
Bytes textThenBinary()
{
    Bytes data = pseudoRandomBytes(200000, 6, 26);
    const Bytes tail = pseudoRandomBytes(200000, 7);
    data.insert(data.end(), tail.begin(), tail.end());
    return data;
}

const Content kContents[] = {
    {"empty", empty},
    {"short.txt", shortText},
    {"long.txt", longText},
    {"repetitive", repetitive},
    {"binary.bin", binary},
    {"random.bin", incompressible},
    {"mixed.dat", textThenBinary},
};

TEST(WriterFloorIdentity, FilesGiveTheFloorsArchive)
{
    TempDir dir;
    const std::string root = dir / "tree";
    makeFolders(root + "/sub");
    std::vector<std::string> files;
    for (const Content& content : kContents) {
        files.push_back(root + "/sub/" + content.name);
        writeFile(files.back(), content.make());
    }
    // Two rounds: the second runs on a deflate state reused many times.
    const std::vector<std::string> both = [&] {
        std::vector<std::string> twice = files;
        twice.insert(twice.end(), files.begin(), files.end());
        return twice;
    }();

    const std::string ours = dir / "ours.zip";
    {
        Zipper zipper(U(ours), U(root), false);
        for (const std::string& file : both)
            ASSERT_TRUE(zipper.AddFileToZip(U(file), true)) << file;
        ASSERT_TRUE(zipper.CloseZip());
    }
    const std::string floor = dir / "floor.zip";
    ASSERT_TRUE(kestova_bench::floorZip(both, root + "/", floor));
    EXPECT_TRUE(readFile(ours) == readFile(floor));
}

TEST(WriterFloorIdentity, BuffersAtEveryLevelGiveTheFloorsArchive)
{
    TempDir dir;
    constexpr int kLevels[] = {0, 1, 9, -1};
    std::vector<kestova_bench::FloorBuffer> entries;
    for (int round = 0; round < 2; ++round) {
        for (int compression = Zipper::NoCompression; compression <= Zipper::DefaultCompression;
             ++compression) {
            for (const Content& content : kContents) {
                entries.push_back(
                    {std::to_string(round) + "/" + std::to_string(compression) + "/" + content.name,
                     content.make(), kLevels[compression]});
            }
        }
    }

    const std::string ours = dir / "ours.zip";
    {
        Zipper zipper(U(ours), U(""), false);
        for (const kestova_bench::FloorBuffer& entry : entries) {
            const int compression = entry.level == 0 ? 0 : entry.level == 1 ? 1 : entry.level == 9 ? 2 : 3;
            ASSERT_TRUE(zipper.AddBufferToZip(U(entry.name), entry.data,
                                              static_cast<Zipper::ZipCompression>(compression)));
        }
        ASSERT_TRUE(zipper.CloseZip());
    }
    const std::string floor = dir / "floor.zip";
    ASSERT_TRUE(kestova_bench::floorZipBuffers(entries, floor));
    EXPECT_TRUE(readFile(ours) == readFile(floor));

    // The text attribute really varies across the cases, so the comparison
    // above covers both of its values.
    const ZipArchiveRecord parsed = parseZip(readFile(ours));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    bool sawText = false;
    bool sawBinary = false;
    for (const ZipEntryRecord& entry : parsed.entries)
        (entry.internalAttributes == 1 ? sawText : sawBinary) = true;
    EXPECT_TRUE(sawText);
    EXPECT_TRUE(sawBinary);
}

}  // namespace
