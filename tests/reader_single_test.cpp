// Single-entry extraction: lookups by exact bytes, and the three destinations
// (a file, a stream, a byte buffer).
#include <gtest/gtest.h>

#include <ios>
#include <sstream>
#include <streambuf>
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
using orvel::zip::Zipper;

const std::string kNoEntryMessage = "error -102 with zipfile in unzCloseCurrentFile\n";

const Bytes kReadme = textBytes("read me first\n");
const Bytes kTen = textBytes("0123456789");
const Bytes kBig = pseudoRandomBytes(70000, 11, 16);  // several read chunks, deflated
const std::string kOddName = "caf\xe9/\xff\xfe.bin";  // not UTF-8

// As made on MS-DOS, whose names readers take for code page 437.
BuiltEntry madeOnMsDos(BuiltEntry entry)
{
    entry.versionMadeBy = 0x0014;
    return entry;
}

// One archive for every case: stored and deflated files, an empty one, a
// folder entry, a name that is not UTF-8.
class SingleEntryTest : public ::testing::Test {
protected:
    SingleEntryTest()
    {
        writeFile(archive_, buildZip({
                                storedEntry("docs/readme.txt", kReadme),
                                folderEntry("docs/"),
                                deflatedEntry("Data.bin", kBig),
                                storedEntry("ten.txt", kTen),
                                storedEntry("empty.txt", Bytes()),
                                madeOnMsDos(deflatedEntry(kOddName, kTen)),
                            }));
    }

    std::string destination() const { return tmp_ / "out"; }
    std::string out(const std::string& relative) const { return destination() + "/" + relative; }

    TempDir tmp_;
    const std::string archive_ = tmp_ / "in.zip";
};

TEST_F(SingleEntryTest, ExtractFileWritesTheEntryAndItsFolders)
{
    UnZipper reader(U(archive_), U(destination()));
    EXPECT_TRUE(reader.ExtractFile(U("docs/readme.txt")));
    EXPECT_EQ(listTree(destination()), (std::vector<std::string>{"docs/", "docs/readme.txt"}));
    EXPECT_EQ(readFile(out("docs/readme.txt")), kReadme);
    EXPECT_TRUE(reader.ExtractFile(U("Data.bin")));
    EXPECT_EQ(readFile(out("Data.bin")), kBig);
}

// The reader keeps its destination open between entries: one removed in
// between is made again, for files at its top and below it alike.
TEST_F(SingleEntryTest, ADestinationRemovedBetweenLookupsIsMadeAgain)
{
    UnZipper reader(U(archive_), U(destination()));
    for (const char* name : {"ten.txt", "docs/readme.txt", "ten.txt"}) {
        SCOPED_TRACE(name);
        removeTree(destination());
        EXPECT_TRUE(reader.ExtractFile(U(name)));
        EXPECT_TRUE(exists(out(name)));
    }
}

// Names match byte for byte: case counts, and nothing is normalised.
TEST_F(SingleEntryTest, LookupsCompareExactBytes)
{
    const struct {
        std::string name;
        bool found;
    } cases[] = {
        {"Data.bin", true},
        {"data.bin", false},
        {"DATA.BIN", false},
        {"docs/", true},
        {"docs", false},
        {"./docs/readme.txt", false},
        {"docs//readme.txt", false},
        {"/docs/readme.txt", false},
        {"docs\\readme.txt", false},
        {kOddName, true},
        {"", false},
        {std::string(300, 'a'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dest;
        UnZipper reader(U(archive_), U(dest.path()));
        EXPECT_EQ(reader.ExtractFile(U(c.name)), c.found);
        EXPECT_EQ(listTree(dest.path()).empty(), !c.found);
    }
}

// A failed lookup leaves the current entry where the last one put it.
TEST_F(SingleEntryTest, FailedLookupKeepsTheCurrentEntry)
{
    UnZipper reader(U(archive_), U(destination()));
    reader.SetRecording(true);
    ASSERT_TRUE(reader.ExtractFile(U("ten.txt")));
    EXPECT_FALSE(reader.ExtractFile(U("TEN.TXT")));
    EXPECT_EQ(reader.ExtractCurrentFile(), 0);
    ASSERT_EQ(reader.RecordedPaths().size(), 2u);
    EXPECT_EQ(reader.RecordedPaths()[1].utf8(), out("ten.txt"));
}

// Extract goes on from wherever a lookup left the current entry, and counts
// the whole archive: from the fifth of six entries it runs off the end, so
// the two last entries are written and the result is 0.
TEST_F(SingleEntryTest, ExtractStartsAtTheFoundEntry)
{
    UnZipper reader(U(archive_), U(destination()));
    ASSERT_TRUE(reader.ExtractFile(U("empty.txt")));
    EXPECT_EQ(reader.Extract(), 0);
    EXPECT_EQ(listTree(destination()),
              (std::vector<std::string>{"caf\xCE\x98/", "caf\xCE\x98/\xC2\xA0\xE2\x96\xA0.bin", "empty.txt"}))
        << "names that are no UTF-8 are read as code page 437";
}

TEST_F(SingleEntryTest, FolderEntryMakesItsFolder)
{
    UnZipper reader(U(archive_), U(destination()));
    reader.SetRecording(true);
    EXPECT_TRUE(reader.ExtractFile(U("docs/")));
    EXPECT_EQ(listTree(destination()), (std::vector<std::string>{"docs/"}));
    EXPECT_TRUE(reader.RecordedPaths().empty());
}

// The buffer takes exactly the entry's bytes, whatever it held before, and is
// left alone when the entry is not there.
TEST_F(SingleEntryTest, BufferGetsExactlyTheEntry)
{
    const struct {
        std::string name;
        Bytes before;
        bool result;
        Bytes after;
    } cases[] = {
        {"ten.txt", Bytes(100, 0xAA), true, kTen},
        {"ten.txt", Bytes(), true, kTen},
        {"Data.bin", Bytes(3, 1), true, kBig},
        {"docs/readme.txt", Bytes(), true, kReadme},
        {"empty.txt", Bytes(100, 0xAA), true, Bytes()},
        {"docs/", textBytes("old"), true, Bytes()},
        {kOddName, Bytes(), true, kTen},
        {"missing", textBytes("untouched"), false, textBytes("untouched")},
        {"TEN.TXT", textBytes("untouched"), false, textBytes("untouched")},
    };
    UnZipper reader(U(archive_), U(destination()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buffer = c.before;
        EXPECT_EQ(reader.ExtractFileToBuffer(U(c.name), &buffer), c.result);
        EXPECT_EQ(buffer, c.after);
    }
    EXPECT_FALSE(reader.ExtractFileToBuffer(U("ten.txt"), nullptr));
    EXPECT_FALSE(exists(destination())) << "buffers touch no folder";
}

TEST_F(SingleEntryTest, StreamGetsTheBytesAndNoFileIsWritten)
{
    UnZipper reader(U(archive_), U(destination()));
    reader.SetRecording(true);
    std::ostringstream stream;
    EXPECT_TRUE(reader.ExtractFileToOStream(U("docs/readme.txt"), &stream));
    EXPECT_EQ(textBytes(stream.str()), kReadme);
    // The parent folder is made; the file is not.
    EXPECT_EQ(listTree(destination()), (std::vector<std::string>{"docs/"}));
    ASSERT_EQ(reader.RecordedPaths().size(), 1u);
    EXPECT_EQ(reader.RecordedPaths()[0].utf8(), out("docs/readme.txt"));

    std::ostringstream big;
    EXPECT_TRUE(reader.ExtractFileToOStream(U("Data.bin"), &big));
    EXPECT_EQ(textBytes(big.str()), kBig);
}

// A failed stream fails an entry that has bytes for it; an empty entry
// writes nothing and succeeds.
TEST_F(SingleEntryTest, FailedStreamFailsOnlyWhenWrittenTo)
{
    UnZipper reader(U(archive_), U(destination()));
    std::ostringstream stream;
    stream.setstate(std::ios::failbit);
    EXPECT_FALSE(reader.ExtractFileToOStream(U("ten.txt"), &stream));
    EXPECT_TRUE(reader.ExtractFileToOStream(U("empty.txt"), &stream));
    EXPECT_TRUE(stream.fail()) << "the stream's state is the caller's";
    EXPECT_FALSE(exists(out("ten.txt")));
}

TEST_F(SingleEntryTest, NullStreamWritesTheFile)
{
    UnZipper reader(U(archive_), U(destination()));
    EXPECT_TRUE(reader.ExtractFileToOStream(U("ten.txt"), nullptr));
    EXPECT_EQ(readFile(out("ten.txt")), kTen);
}

// A stream that throws leaves the object as it was: the next call writes a
// file, not to the stream.
TEST_F(SingleEntryTest, StreamIsForgottenEvenWhenItThrows)
{
    struct RefusingBuffer : std::streambuf {
        int overflow(int) override { return traits_type::eof(); }
        std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
    } refusing;
    std::ostream stream(&refusing);
    stream.exceptions(std::ios::badbit | std::ios::failbit);

    UnZipper reader(U(archive_), U(destination()));
    EXPECT_THROW(reader.ExtractFileToOStream(U("ten.txt"), &stream), std::ios::failure);
    EXPECT_TRUE(reader.ExtractFile(U("ten.txt")));
    EXPECT_EQ(readFile(out("ten.txt")), kTen);
}

TEST_F(SingleEntryTest, ExtractOneFileDoesItInOneCall)
{
    std::string printed = capturedStdout(
        [&] { EXPECT_TRUE(UnZipper::ExtractOneFile(U(archive_), U("docs/readme.txt"), U(destination()))); });
    EXPECT_EQ(readFile(out("docs/readme.txt")), kReadme);
    EXPECT_EQ(printed, "");

    // A name that is not stored: false, and the private object had no entry open.
    printed = capturedStdout(
        [&] { EXPECT_FALSE(UnZipper::ExtractOneFile(U(archive_), U("missing"), U(tmp_ / "other"))); });
    EXPECT_EQ(printed, kNoEntryMessage);
    EXPECT_FALSE(exists(tmp_ / "other"));

    // A missing archive: false, nothing made, nothing printed.
    printed = capturedStdout([&] {
        EXPECT_FALSE(UnZipper::ExtractOneFile(U(tmp_ / "missing.zip"), U("ten.txt"), U(tmp_ / "none")));
    });
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(exists(tmp_ / "none"));
}

// Round trip through the writer's in-memory entries.
TEST_F(SingleEntryTest, WriterBuffersComeBackIntoBuffers)
{
    const std::string archive = tmp_ / "written.zip";
    const Bytes data = pseudoRandomBytes(40000, 5);
    {
        Zipper writer(U(archive), U(""), false);
        ASSERT_TRUE(writer.AddBufferToZip(U("mem/data.bin"), data, Zipper::BestCompression));
        ASSERT_TRUE(writer.AddBufferToZip(U("mem/none.bin"), Bytes(), Zipper::NoCompression));
    }
    UnZipper reader(U(archive));
    Bytes buffer;
    EXPECT_TRUE(reader.ExtractFileToBuffer(U("mem/data.bin"), &buffer));
    EXPECT_EQ(buffer, data);
    EXPECT_TRUE(reader.ExtractFileToBuffer(U("mem/none.bin"), &buffer));
    EXPECT_TRUE(buffer.empty());
}

}  // namespace
