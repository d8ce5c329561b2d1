// The writer compresses entries with its own deflaters and hands minizip the
// finished data; every header field must still be what minizip deflating
// on its own with the same settings writes (the benchmark floor program):
// versions, flags, method, dates, CRC-32, sizes, attributes (the internal
// text attribute included), names and extra fields. Only the compressed
// data, its size and the offsets that follow from it may differ, and every
// entry must inflate with zlib to its input. Entries too large to compress
// whole are deflated by zlib in slices joined into one stream, at most 0.5%
// larger than the floor's single stream.
//
// The contents cover what decides those fields: empty data, data that fits
// in zlib's first deflate block or spans many, text and binary, and the
// cases where zlib's text classification depends on how far its first
// block reaches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zip/zip.h>

#include "minizip_floor.h"
#include "support/test_support.h"

using namespace kestova_test;
using orvel::zip::Zipper;

namespace {

// Larger than the writer compresses whole (8 MiB).
constexpr std::size_t kStreamedSize = (8u << 20) + 4096;

struct Content {
    const char* name;
    Bytes (*make)();
    bool large = false;  // megabytes: left out under valgrind, where they take minutes
};

// The contents a run uses: all of them, or under valgrind the small ones,
// which still take every path but the streamed one.
bool inThisRun(const Content& content)
{
    return !content.large || !underValgrind();
}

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
    return pseudoRandomBytes(150000, 4, 16);  // small values: binary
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
// Random letters with one control byte: zlib's first block covers a little
// more than its 16,383 symbols in bytes, so it reaches a byte at 17,000
// (binary) and not one at 150,000 (text).
Bytes lettersWithControlByteAt(std::size_t at)
{
    Bytes data = pseudoRandomBytes(300000, 8, 26);
    for (unsigned char& byte : data)
        byte = static_cast<unsigned char>('a' + byte);
    data[at] = 0x01;
    return data;
}
Bytes controlByteNear()
{
    return lettersWithControlByteAt(17000);
}
Bytes controlByteFar()
{
    return lettersWithControlByteAt(150000);
}
// Runs of one letter make zlib's first block cover megabytes: a zero at
// 1 MiB lies inside it, one at 5 MiB beyond all it can cover.
Bytes runThenZeroInside()
{
    Bytes data(2 << 20, 'y');
    data[1 << 20] = 0;
    return data;
}
Bytes runThenZeroBeyond()
{
    Bytes data(6 << 20, 'z');
    data[5 << 20] = 0;
    return data;
}
// Values that decide nothing (bell, backspace...) at random, then text
// well past the first block: binary.
Bytes neutralThenText()
{
    Bytes data = pseudoRandomBytes(200000, 10, 6);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = i < 150000 ? static_cast<unsigned char>("\a\b\v\f\x1a\x1b"[data[i]]) : 'a' + i % 26;
    return data;
}
// Past the limit for whole entries: streamed through zlib.
Bytes streamed()
{
    Bytes data = pseudoRandomBytes(kStreamedSize, 9, 4);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>('a' + data[i] + (i / 5000) % 3);
    return data;
}

const Content kContents[] = {
    {"empty", empty},
    {"short.txt", shortText},
    {"long.txt", longText},
    {"repetitive", repetitive, true},
    {"binary.bin", binary},
    {"random.bin", incompressible},
    {"mixed.dat", textThenBinary},
    {"control-near.txt", controlByteNear},
    {"control-far.txt", controlByteFar},
    {"zero-inside", runThenZeroInside, true},
    {"zero-beyond", runThenZeroBeyond, true},
    {"neutral", neutralThenText},
    {"streamed.txt", streamed, true},
};

// Compares two archives of the same entries as described at the top; the
// entries' inputs are given by name.
void expectSameHeaders(const std::string& oursPath, const std::string& floorPath,
                       const std::vector<Bytes>& inputs)
{
    const ZipArchiveRecord ours = parseZip(readFile(oursPath));
    const ZipArchiveRecord floor = parseZip(readFile(floorPath));
    ASSERT_TRUE(ours.ok) << ours.error;
    ASSERT_TRUE(floor.ok) << floor.error;
    ASSERT_EQ(ours.entries.size(), floor.entries.size());
    ASSERT_EQ(ours.entries.size(), inputs.size());
    EXPECT_EQ(ours.comment, floor.comment);
    for (std::size_t i = 0; i < ours.entries.size(); ++i) {
        const ZipEntryRecord& a = ours.entries[i];
        const ZipEntryRecord& b = floor.entries[i];
        SCOPED_TRACE(a.name);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.versionMadeBy, b.versionMadeBy);
        EXPECT_EQ(a.versionNeeded, b.versionNeeded);
        EXPECT_EQ(a.localVersionNeeded, b.localVersionNeeded);
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_EQ(a.localFlags, b.localFlags);
        EXPECT_EQ(a.method, b.method);
        EXPECT_EQ(a.dosTime, b.dosTime);
        EXPECT_EQ(a.dosDate, b.dosDate);
        EXPECT_EQ(a.crc, b.crc);
        EXPECT_EQ(a.localCrc, b.localCrc);
        EXPECT_EQ(a.uncompressedSize, b.uncompressedSize);
        EXPECT_EQ(a.localUncompressedSize, b.localUncompressedSize);
        EXPECT_EQ(a.localCompressedSize, a.compressedSize);
        EXPECT_EQ(a.centralExtraLength, b.centralExtraLength);
        EXPECT_EQ(a.localExtraLength, b.localExtraLength);
        EXPECT_EQ(a.commentLength, b.commentLength);
        EXPECT_EQ(a.internalAttributes, b.internalAttributes);
        EXPECT_EQ(a.externalAttributes, b.externalAttributes);
        EXPECT_TRUE(inflateEntry(a) == inputs[i]);
        if (inputs[i].size() >= kStreamedSize) {
            EXPECT_LE(a.data.size(), b.data.size() + b.data.size() / 200)
                << "sliced entries are near zlib's own";
        }
    }
}

TEST(WriterFloorHeaders, FilesGiveTheFloorsHeaders)
{
    TempDir dir;
    const std::string root = dir / "tree";
    makeFolders(root + "/sub");
    std::vector<std::string> files;
    std::vector<Bytes> inputs;
    for (const Content& content : kContents) {
        if (!inThisRun(content))
            continue;
        files.push_back(root + "/sub/" + content.name);
        inputs.push_back(content.make());
        writeFile(files.back(), inputs.back());
    }
    // Two rounds: the second runs on compressors reused many times.
    const std::vector<std::string> firstFiles = files;
    const std::vector<Bytes> firstInputs = inputs;
    files.insert(files.end(), firstFiles.begin(), firstFiles.end());
    inputs.insert(inputs.end(), firstInputs.begin(), firstInputs.end());

    const std::string ours = dir / "ours.zip";
    {
        Zipper zipper(U(ours), U(root), false);
        for (const std::string& file : files)
            ASSERT_TRUE(zipper.AddFileToZip(U(file), true)) << file;
        ASSERT_TRUE(zipper.CloseZip());
    }
    const std::string floor = dir / "floor.zip";
    ASSERT_TRUE(kestova_bench::floorZip(files, root + "/", floor));
    expectSameHeaders(ours, floor, inputs);
}

// Every level, levels changing from one entry to the next, rounds times over;
// returns the archive's path.
std::string zipBuffersAtEveryLevel(const TempDir& dir, int rounds,
                                   std::vector<kestova_bench::FloorBuffer>* entries)
{
    constexpr int kLevels[] = {0, 1, 9, -1};
    for (int round = 0; round < rounds; ++round) {
        for (int compression = Zipper::NoCompression; compression <= Zipper::DefaultCompression;
             ++compression) {
            for (const Content& content : kContents) {
                if (!inThisRun(content))
                    continue;
                if (content.make == streamed && compression == Zipper::BestCompression)
                    continue;  // zlib's level 9 takes seconds on it; the others stream it
                entries->push_back(
                    {std::to_string(round) + "/" + std::to_string(compression) + "/" + content.name,
                     content.make(), kLevels[compression]});
            }
        }
    }
    const std::string ours = dir / "buffers.zip";
    Zipper zipper(U(ours), U(""), false);
    for (const kestova_bench::FloorBuffer& entry : *entries) {
        const int compression = entry.level == 0 ? 0 : entry.level == 1 ? 1 : entry.level == 9 ? 2 : 3;
        EXPECT_TRUE(zipper.AddBufferToZip(U(entry.name), entry.data,
                                          static_cast<Zipper::ZipCompression>(compression)));
    }
    EXPECT_TRUE(zipper.CloseZip());
    return ours;
}

TEST(WriterFloorHeaders, BuffersAtEveryLevelGiveTheFloorsHeaders)
{
    TempDir dir;
    std::vector<kestova_bench::FloorBuffer> entries;
    const std::string ours = zipBuffersAtEveryLevel(dir, 2, &entries);
    const std::string floor = dir / "floor.zip";
    ASSERT_TRUE(kestova_bench::floorZipBuffers(entries, floor));
    std::vector<Bytes> inputs;
    for (const kestova_bench::FloorBuffer& entry : entries)
        inputs.push_back(entry.data);
    expectSameHeaders(ours, floor, inputs);

    // The text attribute really varies across the cases, so the comparison
    // covers both of its values.
    const ZipArchiveRecord parsed = parseZip(readFile(ours));
    bool sawText = false;
    bool sawBinary = false;
    for (const ZipEntryRecord& entry : parsed.entries)
        (entry.internalAttributes == 1 ? sawText : sawBinary) = true;
    EXPECT_TRUE(sawText);
    EXPECT_TRUE(sawBinary);
}

// Independent readers test every entry of the archive of every level.
struct Judge {
    const char* name;
    const char* program;
    const char* command;  // the archive's path is appended
    const char* success;  // text its output must hold
};

void PrintTo(const Judge& judge, std::ostream* os)
{
    *os << judge.name;
}

class WriterJudges : public ::testing::TestWithParam<Judge> {};

TEST_P(WriterJudges, AcceptEveryEntry)
{
    if (!haveProgram(GetParam().program))
        GTEST_SKIP() << GetParam().program << " not installed";
    TempDir dir;
    std::vector<kestova_bench::FloorBuffer> entries;
    const std::string archive = zipBuffersAtEveryLevel(dir, 1, &entries);
    std::string output;
    EXPECT_EQ(runCommand(std::string(GetParam().command) + " " + shellQuote(archive), &output), 0) << output;
    EXPECT_NE(output.find(GetParam().success), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, WriterJudges,
    ::testing::Values(Judge{"InfoZip", "unzip", "unzip -t", "No errors detected"},
                      Judge{"Python", "python3",
                            "python3 -c 'import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
                            "print(\"bad\", z.testzip())'",
                            "bad None"},
                      Judge{"SevenZip", "7zz", "7zz t", "Everything is Ok"}),
    [](const ::testing::TestParamInfo<Judge>& info) { return std::string(info.param.name); });

}  // namespace
