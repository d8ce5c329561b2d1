// The central directory is the list of entries; the end record's 16-bit
// count only has to agree with it. Writers without ZIP64 let the count wrap
// past 65535 entries, and some write 0xFFFF for "unknown": both still read
// every record. Any other disagreement makes the whole archive
// untrustworthy, so nothing of it is extracted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <zip/zip.h>

#include "support/file_tree.h"
#include "support/process_state.h"
#include "support/test_support.h"
#include "support/zip_builder.h"

namespace {

using namespace kestova_test;
using orvel::zip::UnZipper;

// More records than a 16-bit count holds: the count wraps to 4464.
constexpr std::size_t kManyEntries = 70000;

// Spread over folders of 1000, so that no folder gets huge.
std::string manyName(std::size_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "d%02zu/f%05zu", index / 1000, index);
    return name;
}

Bytes manyContent(std::size_t index)
{
    return textBytes(std::to_string(index));
}

// The bytes of an extracted file, or a note that it is missing, so that a
// missing file fails the check instead of ending the test.
Bytes bytesOf(const std::string& path)
{
    return exists(path) ? readFile(path) : textBytes("<missing " + path + ">");
}

// The end record's "total entries" field.
unsigned endRecordCount(const Bytes& archive)
{
    const std::size_t end = archive.size() - 22;
    return archive[end + 10] | (archive[end + 11] << 8);
}

// Tiny stored entries, as a writer without ZIP64 would leave them: plain
// end record, count modulo 65536. Built once, a few MB.
const std::string& wrappedArchive()
{
    static TempDir folder;
    static const std::string path = [] {
        std::vector<BuiltEntry> entries;
        entries.reserve(kManyEntries);
        for (std::size_t i = 0; i < kManyEntries; ++i)
            entries.push_back(storedEntry(manyName(i), manyContent(i)));
        const Bytes archive = buildZip(entries);
        EXPECT_EQ(endRecordCount(archive), kManyEntries % 65536) << "the count does not wrap";
        writeFile(folder / "many.zip", archive);
        return folder / "many.zip";
    }();
    return path;
}

// Every one of the 70,000 records is extracted and counted, not the 4464
// the end record says.
TEST(WrappedCountTest, ExtractsEveryRecord)
{
    TempDir dest;
    int result = 0;
    capturedStdout([&] { result = UnZipper::UnZip(U(wrappedArchive()), U(dest.path())); });
    EXPECT_EQ(result, static_cast<int>(kManyEntries));
    std::size_t missing = 0;
    for (std::size_t i = 0; i < kManyEntries; ++i)
        missing += exists(dest / manyName(i)) ? 0 : 1;
    EXPECT_EQ(missing, 0u);
    // Contents around the wrap and at the end.
    for (const std::size_t i : {std::size_t{0}, std::size_t{4463}, std::size_t{4464}, std::size_t{65535},
                                std::size_t{65536}, kManyEntries - 1})
        EXPECT_EQ(bytesOf(dest / manyName(i)), manyContent(i)) << manyName(i);
}

// Lookups by name reach records past the 65,536th, and past the wrapped
// count, as well as the first.
TEST(WrappedCountTest, LookupsReachPastTheWrap)
{
    for (const std::size_t i : {kManyEntries - 1, std::size_t{65536}, std::size_t{4464}, std::size_t{0}}) {
        SCOPED_TRACE(manyName(i));
        TempDir dest;
        bool toBuffer = false;
        bool toFile = false;
        Bytes buffer;
        capturedStdout([&] {
            UnZipper reader(U(wrappedArchive()), U(dest.path()));
            toBuffer = reader.ExtractFileToBuffer(U(manyName(i)), &buffer);
            toFile = reader.ExtractFile(U(manyName(i)));
        });
        EXPECT_TRUE(toBuffer);
        EXPECT_EQ(buffer, manyContent(i));
        EXPECT_TRUE(toFile);
        EXPECT_TRUE(exists(dest / manyName(i)));
    }
}

// python3 zipfile, which walks the directory by its size, finds all the
// records too: the archive is what a writer without ZIP64 makes.
TEST(WrappedCountTest, PythonListsEveryRecord)
{
    if (!haveProgram("python3"))
        GTEST_SKIP() << "python3 not installed";
    std::string output;
    EXPECT_EQ(
        runCommand("python3 -c 'import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))' " +
                       shellQuote(wrappedArchive()),
                   &output),
        0);
    EXPECT_EQ(output, std::to_string(kManyEntries) + "\n");
}

struct CountCase {
    std::string name;  // test name suffix
    std::string what;
    std::size_t records;   // central records, f0.txt, f1.txt, ...
    EndRecordOptions end;  // what the end of the archive says
    bool consistent;       // every record is extracted; else nothing
};

std::ostream& operator<<(std::ostream& out, const CountCase& c)
{
    return out << c.what;
}

EndRecordOptions counts16(std::uint16_t count)
{
    EndRecordOptions end;
    end.entriesOnDisk = count;
    end.totalEntries = count;
    return end;
}

EndRecordOptions zip64Count(std::uint64_t count)
{
    EndRecordOptions end;
    end.zip64 = true;
    end.zip64Entries = count;
    end.allOnesInEndRecord = true;  // the ZIP64 end record alone has the values
    return end;
}

const CountCase kCountCases[] = {
    {"Agrees", "end record says 3, directory holds 3", 3, counts16(3), true},
    {"Unknown", "end record says 0xFFFF, no ZIP64 record, directory holds 3", 3, counts16(0xFFFF), true},
    {"Zip64Agrees", "ZIP64 end record says 3, directory holds 3", 3, zip64Count(3), true},
    {"ThreeOfTen", "end record says 3, directory holds 10", 10, counts16(3), false},
    {"TenOfThree", "end record says 10, directory holds 3", 3, counts16(10), false},
    {"NoneOfTwo", "end record says 0, directory holds 2", 2, counts16(0), false},
    {"Zip64TenOfThree", "ZIP64 end record says 10, directory holds 3", 3, zip64Count(10), false},
    {"Zip64OneOfThree", "ZIP64 end record says 1, directory holds 3", 3, zip64Count(1), false},
};

class CountTest : public ::testing::TestWithParam<CountCase> {
protected:
    void SetUp() override
    {
        std::vector<BuiltEntry> entries;
        for (std::size_t i = 0; i < GetParam().records; ++i)
            entries.push_back(storedEntry(name(i), content(i)));
        writeFile(archive(), buildZip(entries, GetParam().end));
    }

    static std::string name(std::size_t i) { return "f" + std::to_string(i) + ".txt"; }
    static Bytes content(std::size_t i) { return textBytes("record " + std::to_string(i) + "\n"); }
    std::string archive() const { return tmp_ / "in.zip"; }
    std::string destination() const { return tmp_ / "dest"; }

    TempDir tmp_;
};

// A count that agrees, or says "unknown": every record is extracted and
// counted. Any other count: UnZip gives 0 and writes nothing (the
// destination folder itself may be made).
TEST_P(CountTest, UnZip)
{
    const CountCase& c = GetParam();
    int result = -1;
    capturedStdout([&] { result = UnZipper::UnZip(U(archive()), U(destination())); });
    if (!c.consistent) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(listTree(destination()), std::vector<std::string>());
        return;
    }
    EXPECT_EQ(result, static_cast<int>(c.records));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.records; ++i) {
        names.push_back(name(i));
        EXPECT_EQ(bytesOf(destination() + "/" + name(i)), content(i)) << name(i);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(listTree(destination()), names);
}

// Lookups by name find every record of a consistent archive and none of an
// inconsistent one: false, the buffer and stream untouched, nothing written.
TEST_P(CountTest, Lookups)
{
    const CountCase& c = GetParam();
    for (std::size_t i = 0; i < c.records; ++i) {
        SCOPED_TRACE(name(i));
        removeTree(destination());
        bool toFile = false;
        bool toBuffer = false;
        bool toStream = false;
        Bytes buffer = textBytes("untouched");
        std::ostringstream stream;
        capturedStdout([&] {
            UnZipper reader(U(archive()), U(destination()));
            toBuffer = reader.ExtractFileToBuffer(U(name(i)), &buffer);
            toStream = reader.ExtractFileToOStream(U(name(i)), &stream);
            toFile = reader.ExtractFile(U(name(i)));
        });
        if (c.consistent) {
            EXPECT_TRUE(toBuffer);
            EXPECT_EQ(buffer, content(i));
            EXPECT_TRUE(toStream);
            EXPECT_EQ(textBytes(stream.str()), content(i));
            EXPECT_TRUE(toFile);
            EXPECT_EQ(listTree(destination()), std::vector<std::string>{name(i)});
        } else {
            EXPECT_FALSE(toBuffer);
            EXPECT_EQ(buffer, textBytes("untouched"));
            EXPECT_FALSE(toStream);
            EXPECT_EQ(stream.str(), "");
            EXPECT_FALSE(toFile);
            EXPECT_EQ(listTree(destination()), std::vector<std::string>());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CountTest, ::testing::ValuesIn(kCountCases),
                         [](const ::testing::TestParamInfo<CountCase>& info) { return info.param.name; });

}  // namespace
