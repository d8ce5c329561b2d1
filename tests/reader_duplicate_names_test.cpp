// A name stored more than once reads as its last entry: every lookup by
// name gives the bytes that UnZip leaves on disk (it writes the entries in
// order, so the last one stays), and an append of an updated file updates
// it for every reader. Python's zipfile reads such archives the same way and
// judges each case.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <zip/zip.h>

#include "support/process_state.h"
#include "support/test_support.h"
#include "support/zip_builder.h"

namespace {

using namespace kestova_test;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

const std::string kName = "x.txt";
const Bytes kOld = textBytes("the old x, added first\n");
const Bytes kMiddle = textBytes("x as it was in between\n");
const Bytes kNew = textBytes("the new x, added last, which every reader must give\n");
const Bytes kOther = textBytes("another file\n");

// Past a 16-bit count: the end record's count wraps, or a ZIP64 end record
// holds it.
constexpr std::size_t kManyEntries = 65538;

// One single-entry call: the bytes it gives for name from the archive,
// with the destination folder for the calls that use one.
struct SingleCall {
    const char* name;
    std::function<bool(UnZipper&, const std::string&, const std::string&, Bytes*)> extract;
};

const SingleCall kSingleCalls[] = {
    {"ExtractFile",
     [](UnZipper& reader, const std::string& name, const std::string& destination, Bytes* bytes) {
         if (!reader.ExtractFile(U(name)))
             return false;
         *bytes = readFile(destination + "/" + name);
         return true;
     }},
    {"ExtractFileToOStream",
     [](UnZipper& reader, const std::string& name, const std::string&, Bytes* bytes) {
         std::ostringstream stream;
         const bool extracted = reader.ExtractFileToOStream(U(name), &stream);
         *bytes = textBytes(stream.str());
         return extracted;
     }},
    {"ExtractFileToBuffer", [](UnZipper& reader, const std::string& name, const std::string&,
                               Bytes* bytes) { return reader.ExtractFileToBuffer(U(name), bytes); }},
};

// Writes the archive at path.
using ArchiveMaker = std::function<void(const std::string& path)>;

struct DuplicateCase {
    std::string name;  // test name suffix
    std::string what;
    ArchiveMaker make;
    bool large;  // tens of thousands of entries: skipped under valgrind
};

std::ostream& operator<<(std::ostream& out, const DuplicateCase& c)
{
    return out << c.what;
}

// The library's own writer: x.txt and another file, then an append of the
// updated x.txt.
void appendedByTheWriter(const std::string& path)
{
    {
        Zipper writer(U(path), U(""), false);
        ASSERT_TRUE(writer.AddBufferToZip(U(kName), kOld, Zipper::DefaultCompression));
        ASSERT_TRUE(writer.AddBufferToZip(U("other.txt"), kOther, Zipper::DefaultCompression));
        ASSERT_TRUE(writer.CloseZip());
    }
    Zipper writer(U(path), U(""), true);
    ASSERT_TRUE(writer.AddBufferToZip(U(kName), kNew, Zipper::NoCompression));
    ASSERT_TRUE(writer.CloseZip());
}

ArchiveMaker builtFrom(std::vector<BuiltEntry> entries, EndRecordOptions end = EndRecordOptions())
{
    return [entries, end](const std::string& path) { writeFile(path, buildZip(entries, end)); };
}

// The old x.txt first, as many other entries as make count records, the new
// one last.
ArchiveMaker manyBetween(std::size_t count, EndRecordOptions end)
{
    return [count, end](const std::string& path) {
        std::vector<BuiltEntry> entries;
        entries.reserve(count);
        entries.push_back(storedEntry(kName, kOld));
        for (std::size_t i = 1; i + 1 < count; ++i)
            entries.push_back(storedEntry("f" + std::to_string(i), kOther));
        entries.push_back(storedEntry(kName, kNew));
        writeFile(path, buildZip(entries, end));
    };
}

EndRecordOptions zip64EndRecord()
{
    EndRecordOptions end;
    end.zip64 = true;
    end.allOnesInEndRecord = true;
    return end;
}

BuiltEntry zip64Stored(const std::string& name, const Bytes& content)
{
    return withZip64(storedEntry(name, content), kZip64All, kZip64Sizes);
}

// Stored entries are read by minizip alone, on the record the lookup
// found; small deflated ones are inflated whole, ZIP64 ones straight from
// the file.
const DuplicateCase kDuplicateCases[] = {
    {"AppendedByTheWriter", "x.txt appended by the library's own writer", appendedByTheWriter, false},
    {"StoredTwice", "stored twice",
     builtFrom({storedEntry(kName, kOld), storedEntry("other.txt", kOther), storedEntry(kName, kNew)}),
     false},
    {"DeflatedTwice", "deflated twice",
     builtFrom({deflatedEntry(kName, kOld), deflatedEntry("other.txt", kOther), deflatedEntry(kName, kNew)}),
     false},
    {"StoredThenDeflated", "stored, then deflated",
     builtFrom({storedEntry(kName, kOld), deflatedEntry(kName, kNew)}), false},
    {"ThreeTimes", "three entries of the name",
     builtFrom({storedEntry(kName, kOld), folderEntry("d/"), deflatedEntry(kName, kMiddle),
                storedEntry(kName, kNew)}),
     false},
    {"Zip64Entries", "both entries with ZIP64 extras",
     builtFrom({zip64Stored(kName, kOld), zip64Stored("other.txt", kOther), zip64Stored(kName, kNew)},
               zip64EndRecord()),
     false},
    {"PastTheWrappedCount", "65,538 records, the end record's count wrapped",
     manyBetween(kManyEntries, EndRecordOptions()), true},
    {"PastTheCountInZip64", "65,538 records, counted by a ZIP64 end record",
     manyBetween(kManyEntries, zip64EndRecord()), true},
};

class DuplicateNameTest : public ::testing::TestWithParam<DuplicateCase> {
protected:
    void SetUp() override
    {
        if (GetParam().large && underValgrind())
            GTEST_SKIP() << "tens of thousands of entries: too slow under valgrind";
        GetParam().make(archive_);
    }

    TempDir tmp_;
    const std::string archive_ = tmp_ / "dup.zip";
};

// Each single-entry call gives the last entry of the name.
TEST_P(DuplicateNameTest, EveryLookupGivesTheLastEntry)
{
    for (const SingleCall& call : kSingleCalls) {
        SCOPED_TRACE(call.name);
        TempDir destination;
        Bytes bytes;
        bool extracted = false;
        const std::string printed = capturedStdout([&] {
            UnZipper reader(U(archive_), U(destination.path()));
            extracted = call.extract(reader, kName, destination.path(), &bytes);
        });
        EXPECT_TRUE(extracted);
        EXPECT_EQ(bytes, kNew);
        EXPECT_EQ(printed, "");
    }
}

// The found entry is the current one: extracting the current entry after a
// lookup writes the same last entry.
TEST_P(DuplicateNameTest, TheFoundEntryIsTheCurrentOne)
{
    TempDir destination;
    capturedStdout([&] {
        UnZipper reader(U(archive_), U(destination.path()));
        Bytes buffer;
        ASSERT_TRUE(reader.ExtractFileToBuffer(U(kName), &buffer));
        EXPECT_EQ(reader.ExtractCurrentFile(), 0);
    });
    EXPECT_EQ(readFile(destination / kName), kNew);
}

// UnZip leaves the last entry on disk: the lookups agree with it. Writing
// tens of thousands of files adds nothing to what the small rows show, so
// this table holds only those.
class DuplicateNameUnZipTest : public DuplicateNameTest {};

TEST_P(DuplicateNameUnZipTest, UnZipLeavesTheLastEntry)
{
    TempDir destination;
    capturedStdout([&] { UnZipper::UnZip(U(archive_), U(destination.path())); });
    EXPECT_EQ(readFile(destination / kName), kNew);
}

std::string hexOf(const Bytes& bytes)
{
    std::string hex;
    char pair[3];
    for (const unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// Python's zipfile reads the name as its last entry too.
TEST_P(DuplicateNameTest, PythonReadsTheLastEntry)
{
    if (!haveProgram("python3"))
        GTEST_SKIP() << "python3 not installed";
    std::string output;
    ASSERT_EQ(runCommand(python() +
                             " -c 'import sys, zipfile; "
                             "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).hex())' " +
                             shellQuote(archive_) + " " + shellQuote(kName),
                         &output),
              0)
        << output;
    EXPECT_EQ(output, hexOf(kNew));
}

std::string caseName(const ::testing::TestParamInfo<DuplicateCase>& info)
{
    return info.param.name;
}

std::vector<DuplicateCase> smallCases()
{
    std::vector<DuplicateCase> small;
    for (const DuplicateCase& row : kDuplicateCases) {
        if (!row.large)
            small.push_back(row);
    }
    return small;
}

INSTANTIATE_TEST_SUITE_P(Rows, DuplicateNameTest, ::testing::ValuesIn(kDuplicateCases), caseName);
INSTANTIATE_TEST_SUITE_P(Rows, DuplicateNameUnZipTest, ::testing::ValuesIn(smallCases()), caseName);

// A last entry that cannot be read fails the lookup: the earlier entry is
// never given in its place.
TEST(DuplicateNameFailureTest, AnUnreadableLastEntryFailsEveryCall)
{
    TempDir tmp;
    const std::string archive = tmp / "dup.zip";
    BuiltEntry damaged = storedEntry(kName, kNew);
    damaged.crc ^= 1;
    writeFile(archive, buildZip({storedEntry(kName, kOld), damaged}));
    for (const SingleCall& call : kSingleCalls) {
        SCOPED_TRACE(call.name);
        TempDir destination;
        Bytes bytes;
        bool extracted = true;
        capturedStdout([&] {
            UnZipper reader(U(archive), U(destination.path()));
            extracted = call.extract(reader, kName, destination.path(), &bytes);
        });
        EXPECT_FALSE(extracted);
        EXPECT_NE(bytes, kOld);
    }
}

}  // namespace
