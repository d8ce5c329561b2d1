// The bytes the writer puts on disk, read back with the test's own parser
// rather than minizip: headers, flags, dates, names and contents.
#include <gtest/gtest.h>

#include <utime.h>

#include <ctime>
#include <string>

#include <zip/zip.h>

#include "support/file_tree.h"
#include "support/test_support.h"

using namespace kestova_test;
using orvel::zip::Zipper;

namespace {

// Packs a calendar date the way ZIP headers store it: years since 1980 from bit 9 up, the month in
// bits 5 to 8, the day in the low five bits. Month and day count from 1. For 3 March 2021 that is
// 41 << 9 | 3 << 5 | 3 = 0x5263.
std::uint16_t dosDate(int year, int month, int day)
{
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// The seconds field has only five bits, so it counts steps of two seconds and an odd second is
// lost: 14:05:09 gives 14 << 11 | 5 << 5 | 4 = 0x70A4, which reads back as 14:05:08.
std::uint16_t dosTime(int hour, int minute, int second)
{
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// Every entry the writer makes has these header values, whatever its source.
void expectFixedHeaderFields(const ZipEntryRecord& entry)
{
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(entry.method, 8);
    EXPECT_EQ(entry.versionNeeded, 20);
    EXPECT_EQ(entry.localVersionNeeded, 20);
    EXPECT_EQ(entry.versionMadeBy, 0);
    // The mask takes bits 0 and 3 only. Bits 1 and 2 vary with the compression level, so callers
    // check those themselves.
    EXPECT_EQ(entry.flags & 0x0009, 0) << "no encryption, no data descriptor";
    EXPECT_EQ(entry.localFlags, entry.flags);
    EXPECT_EQ(entry.localCrc, entry.crc) << "CRC written into the local header";
    EXPECT_EQ(entry.localCompressedSize, entry.compressedSize);
    EXPECT_EQ(entry.localUncompressedSize, entry.uncompressedSize);
    EXPECT_EQ(entry.localExtraLength, 0);
    EXPECT_EQ(entry.centralExtraLength, 0);
    EXPECT_EQ(entry.commentLength, 0);
    EXPECT_EQ(entry.externalAttributes, 0u);
}

class WriterFormat : public ::testing::Test {
protected:
    // Call this only after the Zipper's scope has ended: the tests never call CloseZip and leave
    // finishing the archive to its destructor.
    ZipArchiveRecord archive() const
    {
        ZipArchiveRecord record = parseZip(readFile(archivePath()));
        // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
        // cannot be used in a function that returns one. After a parse failure the caller still
        // gets the record.
        EXPECT_TRUE(record.ok) << record.error;
        return record;
    }
    std::string archivePath() const { return dir / "out.zip"; }

    // gtest builds a new fixture for each test and parameter, so no test finds an archive left by
    // another.
    TempDir dir;
};

TEST_F(WriterFormat, FileEntryHeadersDateAndContents)
{
    makeFolders(dir / "proj/res/img");
    const Bytes text = textBytes(std::string(5000, 'a') + "tail");
    const Bytes binary = pseudoRandomBytes(70000, 3);  // more than two read chunks
    writeFile(dir / "proj/readme.txt", text);
    writeFile(dir / "proj/res/img/a.png", binary);
    // The times are set after the writes, since writing would move the modification time to now.
    setFileTime(dir / "proj/readme.txt", localTime(2021, 3, 3, 14, 5, 9));
    setFileTime(dir / "proj/res/img/a.png", localTime(1999, 12, 31, 23, 59, 58));
    {
        Zipper zipper(U(archivePath()), U(dir / "proj"), false);
        EXPECT_TRUE(zipper.AddFileToZip(U(dir / "proj/readme.txt"), true));
        EXPECT_TRUE(zipper.AddFileToZip(U(dir / "proj/res/img/a.png"), true));
    }
    const ZipArchiveRecord record = archive();
    ASSERT_EQ(record.entries.size(), 2u);
    EXPECT_TRUE(record.comment.empty());
    for (const auto& entry : record.entries) {
        expectFixedHeaderFields(entry);
        EXPECT_EQ(entry.flags, 0) << "default level";
    }
    const ZipEntryRecord& readme = record.entries[0];
    EXPECT_EQ(readme.name, "readme.txt");
    EXPECT_EQ(readme.dosDate, dosDate(2021, 3, 3));
    // Nine seconds is stored as 4; the helper rounds down in the same way, so the odd second still
    // compares equal.
    EXPECT_EQ(readme.dosTime, dosTime(14, 5, 9));
    EXPECT_EQ(inflateEntry(readme), text);
    EXPECT_EQ(readme.crc, crcOf(text));
    EXPECT_EQ(readme.uncompressedSize, text.size());

    const ZipEntryRecord& image = record.entries[1];
    EXPECT_EQ(image.name, "res/img/a.png");
    EXPECT_EQ(image.dosDate, dosDate(1999, 12, 31));
    EXPECT_EQ(image.dosTime, dosTime(23, 59, 58));
    EXPECT_EQ(inflateEntry(image), binary);
    EXPECT_EQ(image.crc, crcOf(binary));
}

// Pairs a level with the general purpose flags its entry must carry. Bits 1 and 2 hint at the
// deflate effort: 6 for fast, 2 for best, 0 for the other two, so the flags alone cannot tell no
// compression from the default.
struct LevelCase {
    Zipper::ZipCompression compression;
    std::uint16_t expectedFlags;
};

// gtest would otherwise print the struct's bytes, padding included.
void PrintTo(const LevelCase& c, std::ostream* out)
{
    *out << "level " << static_cast<int>(c.compression);
}

// Deriving from WriterFormat keeps archive() and the temporary folder; WithParamInterface adds
// GetParam() without a second Test base.
class WriterLevels : public WriterFormat, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(WriterLevels, BufferEntryCarriesTheLevelFlagAndTheEarliestDate)
{
    const Bytes data = textBytes(std::string(3000, 'x') + "some text that repeats, repeats, repeats");
    {
        Zipper zipper(U(archivePath()), U(""), false);
        ASSERT_TRUE(zipper.AddBufferToZip(U("docs/readme.txt"), data, GetParam().compression));
    }
    const ZipArchiveRecord record = archive();
    ASSERT_EQ(record.entries.size(), 1u);
    const ZipEntryRecord& entry = record.entries[0];
    expectFixedHeaderFields(entry);
    EXPECT_EQ(entry.name, "docs/readme.txt");
    EXPECT_EQ(entry.flags, GetParam().expectedFlags);
    // The packed value is 0 << 9 | 1 << 5 | 1 = 33. A plain zero would mean month 0 and day 0,
    // which is no date.
    EXPECT_EQ(entry.dosDate, dosDate(1980, 1, 1)) << "memory has no date: the earliest valid one";
    EXPECT_EQ(entry.dosTime, 0);
    EXPECT_EQ(inflateEntry(entry), data);
    EXPECT_EQ(entry.crc, crcOf(data));
}

INSTANTIATE_TEST_SUITE_P(Levels, WriterLevels,
                         ::testing::Values(LevelCase{Zipper::NoCompression, 0},
                                           LevelCase{Zipper::FastCompression, 6},
                                           LevelCase{Zipper::BestCompression, 2},
                                           LevelCase{Zipper::DefaultCompression, 0}));

TEST_F(WriterFormat, NoCompressionStillDeflatesInStoredBlocks)
{
    const Bytes data(500, 'q');
    {
        Zipper zipper(U(archivePath()), U(""), false);
        ASSERT_TRUE(zipper.AddBufferToZip(U("q.txt"), data.data(), data.size(), Zipper::NoCompression));
    }
    const ZipEntryRecord entry = archive().entries.at(0);
    EXPECT_EQ(entry.method, 8);
    // A stored deflate block costs five bytes: its header bits padded to a byte, then the length
    // and its complement at two bytes each. In one block, 500 bytes become 505; the bounds prove
    // that nothing was compressed while leaving room for a little more framing.
    EXPECT_GT(entry.compressedSize, 500u);
    EXPECT_LT(entry.compressedSize, 520u);
    EXPECT_EQ(entry.internalAttributes, 0) << "never marked as text at level 0";
    EXPECT_EQ(inflateEntry(entry), data);
}

TEST_F(WriterFormat, BufferNamesAreStoredExactlyAsPassed)
{
    // The names cover a leading slash, dot segments, a byte that is not valid UTF-8, and a
    // duplicate, which must give two entries rather than replace the first.
    const std::string names[] = {"/leading/slash.txt", "a/./b/../c.txt", "caf\xE9.txt", "same", "same"};
    {
        Zipper zipper(U(archivePath()), U(dir.path()), false);
        // Each entry holds its own name as data, so contents attached to the wrong entry would
        // show.
        for (const std::string& name : names)
            ASSERT_TRUE(zipper.AddBufferToZip(U(name), textBytes(name), Zipper::DefaultCompression));
    }
    const ZipArchiveRecord record = archive();
    ASSERT_EQ(record.entries.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(record.entries[i].name, names[i]);
        EXPECT_EQ(record.entries[i].flags & 0x0800, 0) << "no UTF-8 flag";
        EXPECT_EQ(inflateEntry(record.entries[i]), textBytes(names[i]));
    }
}

TEST_F(WriterFormat, EmptyBuffersGiveEmptyEntries)
{
    {
        Zipper zipper(U(archivePath()), U(""), false);
        // A null pointer is accepted when the length is zero.
        EXPECT_TRUE(zipper.AddBufferToZip(U("empty1"), nullptr, 0, Zipper::DefaultCompression));
        EXPECT_TRUE(zipper.AddBufferToZip(U("empty2"), Bytes(), Zipper::BestCompression));
    }
    const ZipArchiveRecord record = archive();
    ASSERT_EQ(record.entries.size(), 2u);
    for (const auto& entry : record.entries) {
        EXPECT_EQ(entry.uncompressedSize, 0u);
        // The CRC-32 of no bytes is zero.
        EXPECT_EQ(entry.crc, 0u);
        EXPECT_TRUE(inflateEntry(entry).empty());
    }
}

TEST_F(WriterFormat, CompressionValuesOutsideTheEnumAreRefused)
{
    {
        Zipper zipper(U(archivePath()), U(""), false);
        // The enum runs from 0 to 3, so -1 and 4 lie just outside it. zlib itself takes -1 and 9
        // as levels, but here they must not pass through as such.
        for (int value : {-1, 4, 9, 1000}) {
            EXPECT_FALSE(
                zipper.AddBufferToZip(U("x"), textBytes("data"), static_cast<Zipper::ZipCompression>(value)))
                << value;
        }
    }
    // archive() also expects the file to parse, so the refusals must still leave a valid, empty
    // archive.
    EXPECT_TRUE(archive().entries.empty());
}

TEST_F(WriterFormat, SizesPastTheArchiveLimitAreRefusedBeforeAnyEntry)
{
    // A sparse file of 4 GiB takes no disk space; a buffer length is refused
    // before its bytes are read, so a small buffer can stand for a large one.
    const std::string big = dir / "big.bin";
    // 4 GiB is 0x100000000 bytes, one more than a 32-bit size field can hold.
    ASSERT_EQ(runCommand("truncate -s 4G " + shellQuote(big)), 0);
    const unsigned char small[1] = {0};
    {
        Zipper zipper(U(archivePath()), U(dir.path()), false);
        EXPECT_FALSE(zipper.AddFileToZip(U(big), true));
        EXPECT_FALSE(zipper.AddBufferToZip(U("b"), small, 0x100000000ul, Zipper::DefaultCompression));
        // This length would fit in 32 bits, but ZIP reserves the all-ones value to say that the
        // real size is in a Zip64 field.
        EXPECT_FALSE(zipper.AddBufferToZip(U("c"), small, 0xFFFFFFFFul, Zipper::DefaultCompression));
        // A good entry after three refusals shows that the Zipper stays usable.
        EXPECT_TRUE(zipper.AddBufferToZip(U("ok"), small, 1, Zipper::DefaultCompression));
    }
    const ZipArchiveRecord record = archive();
    ASSERT_EQ(record.entries.size(), 1u);
    EXPECT_EQ(record.entries[0].name, "ok");
}

TEST(FileTime, FillsLocalCalendarFieldsWithTheFullYear)
{
    TempDir dir;
    writeFile(dir / "f", "x");
    setFileTime(dir / "f", localTime(2024, 3, 3, 14, 5, 9));
    tm_zip date = {};
    // An arbitrary non-zero marker, so that any write to it would show.
    unsigned long dos = 12345;
    ASSERT_EQ(filetime(U(dir / "f"), &date, &dos), 1);
    EXPECT_EQ(date.tm_sec, 9u);
    EXPECT_EQ(date.tm_min, 5u);
    EXPECT_EQ(date.tm_hour, 14u);
    EXPECT_EQ(date.tm_mday, 3u);
    // Months count from 0 here, so March is 2, unlike in dosDate, where it is 3.
    EXPECT_EQ(date.tm_mon, 2u);
    EXPECT_EQ(date.tm_year, 2024u);
    EXPECT_EQ(dos, 12345u) << "the DOS date is never written";
}

TEST(FileTime, MissingFileLeavesTheFieldsAlone)
{
    TempDir dir;
    // Distinct values in field order, seconds first and year last; the checks below look at both
    // ends of the struct.
    tm_zip date = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(filetime(U(dir / "missing"), &date, nullptr), 0);
    EXPECT_EQ(date.tm_sec, 1u);
    EXPECT_EQ(date.tm_year, 6u);
}

}  // namespace
