// Finding an archive's end records as careful readers do: bytes before a
// ZIP64 archive shift its offsets as they do a classic one's, signature
// bytes inside names or the archive comment do not mislead the search, and
// central-directory bytes that belong to no record make the whole archive
// inconsistent (nothing extracted, lookups fail). Each archive is built
// field by field; Info-ZIP's unzip and Python's zipfile judge the rows they
// read correctly themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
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

constexpr int kBadZip = -103;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kCommentLengthField = 20;  // in the end record
constexpr std::size_t kDirectorySizeField = 12;  // in the end record
constexpr std::uint32_t kCentralSignature = 0x02014b50;

// A self-extractor's stub, as far as a reader can tell.
const std::string kStub = "#!/bin/sh\necho this archive extracts itself\nexit 0\n";

struct Content {
    std::string name;
    std::string text;
};

const std::vector<Content> kContents = {
    {"a.txt", "first entry\n"},
    {"b.txt", std::string(3000, 'b') + "\n"},
    {"c/d.txt", "third entry\n"},
};

std::vector<BuiltEntry> plainEntries()
{
    return {storedEntry(kContents[0].name, textBytes(kContents[0].text)),
            deflatedEntry(kContents[1].name, textBytes(kContents[1].text)),
            storedEntry(kContents[2].name, textBytes(kContents[2].text))};
}

Bytes plainArchive()
{
    return buildZip(plainEntries());
}

// ZIP64 end records after the directory; the end record's fields read all
// ones, as they do in a ZIP64 archive that needs them.
Bytes zip64Archive()
{
    EndRecordOptions end;
    end.zip64 = true;
    end.allOnesInEndRecord = true;
    return buildZip(plainEntries(), end);
}

// ZIP64 end records, with the end record's fields holding the real values.
Bytes zip64ArchiveWithClassicFields()
{
    EndRecordOptions end;
    end.zip64 = true;
    return buildZip(plainEntries(), end);
}

Bytes withPrefix(const Bytes& archive)
{
    Bytes result = textBytes(kStub);
    result.insert(result.end(), archive.begin(), archive.end());
    return result;
}

void store16(Bytes* bytes, std::size_t at, std::uint32_t value)
{
    (*bytes)[at] = static_cast<unsigned char>(value & 0xFF);
    (*bytes)[at + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

std::uint32_t read32(const Bytes& bytes, std::size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}

void store32(Bytes* bytes, std::size_t at, std::uint32_t value)
{
    store16(bytes, at, value & 0xFFFF);
    store16(bytes, at + 2, value >> 16);
}

// The archive (which has no comment yet) with comment after its end record.
Bytes withComment(Bytes archive, const std::string& comment)
{
    store16(&archive, archive.size() - kEndRecordSize + kCommentLengthField,
            static_cast<std::uint32_t>(comment.size()));
    const Bytes bytes = textBytes(comment);
    archive.insert(archive.end(), bytes.begin(), bytes.end());
    return archive;
}

// A classic archive with junk inserted in its directory before the record
// at index (or after the last one), the directory's size grown to hold it.
Bytes withJunkInDirectory(Bytes archive, std::size_t index, const std::string& junk)
{
    const std::size_t end = archive.size() - kEndRecordSize;
    const std::uint32_t size = read32(archive, end + kDirectorySizeField);
    std::size_t at = end - size;  // the directory's start
    for (std::size_t found = 0; at < end; ++at) {
        if (read32(archive, at) == kCentralSignature && found++ == index)
            break;
    }
    store32(&archive, end + kDirectorySizeField, size + static_cast<std::uint32_t>(junk.size()));
    const Bytes bytes = textBytes(junk);
    archive.insert(archive.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
    return archive;
}

// Little-endian fields, for records written inside names and comments.
std::string le(std::uint64_t value, std::size_t width)
{
    std::string bytes;
    for (std::size_t i = 0; i < width; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return bytes;
}

// A ZIP64 end record that checks out by itself: one disk, nine entries.
std::string fakeZip64EndRecord()
{
    return "PK\x06\x06" + le(44, 8) +  // signature, size of the rest
           le(45, 2) + le(45, 2) +     // versions
           le(0, 4) + le(0, 4) +       // this disk, the directory's disk
           le(9, 8) + le(9, 8) +       // entries on this disk, in all
           le(7, 8) + le(0, 8);        // directory size and offset
}

// A locator pointing at the first entry's name in its local header (30
// bytes into the archive), where fakeZip64EndRecord is.
std::string fakeLocator()
{
    return "PK\x06\x07" + le(0, 4) +  // the disk of the ZIP64 end record
           le(30, 8) +                // where it is
           le(1, 4);                  // one disk in all
}

// Entries named with a ZIP64 end record and a locator that points at it,
// then the named entries; the archive itself has no ZIP64 records.
Bytes signaturesInNames(const std::vector<Content>& after)
{
    std::vector<BuiltEntry> entries = {storedEntry(fakeZip64EndRecord(), textBytes("fake end\n")),
                                       storedEntry(fakeLocator(), textBytes("fake locator\n"))};
    for (const Content& content : after)
        entries.push_back(storedEntry(content.name, textBytes(content.text)));
    return buildZip(entries);
}

// An end record that does not check out, inside a comment.
const std::string kCommentWithEndRecord =
    std::string("see PK\x05\x06 and more text, long enough to hold a record");
const std::string kCommentWithZip64Signatures =
    std::string("PK\x06\x07 locator, PK\x06\x06 end record, PK\x05\x06.");

// Which judges read the row as we do: a readable row passes their test of
// every entry, an inconsistent one is refused. (Python's zipfile takes the
// last end record signature, so a comment holding one misleads it.)
enum Judge : unsigned {
    kNoJudge = 0,
    kInfoZip = 1,  // unzip -t (warnings allowed)
    kPython = 2,   // zipfile's testzip
};

struct EndRecordCase {
    const char* name;
    std::function<Bytes()> archive;
    std::size_t entries;  // expected count when readable; the named contents are the first ones
    std::vector<Content> contents;
    bool readable;
    unsigned judges;
};

void PrintTo(const EndRecordCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::vector<EndRecordCase> kCases = {
    {"classic", plainArchive, 3, kContents, true, kInfoZip | kPython},
    {"classic_with_bytes_before", [] { return withPrefix(plainArchive()); }, 3, kContents, true,
     kInfoZip | kPython},
    {"zip64", zip64Archive, 3, kContents, true, kInfoZip | kPython},
    {"zip64_with_bytes_before", [] { return withPrefix(zip64Archive()); }, 3, kContents, true,
     kInfoZip | kPython},
    {"zip64_with_classic_fields_and_bytes_before", [] { return withPrefix(zip64ArchiveWithClassicFields()); },
     3, kContents, true, kInfoZip | kPython},
    {"classic_comment_holding_end_signature",
     [] { return withComment(plainArchive(), kCommentWithEndRecord); }, 3, kContents, true, kNoJudge},
    {"zip64_comment_holding_zip64_signatures",
     [] { return withComment(zip64Archive(), kCommentWithZip64Signatures); }, 3, kContents, true, kNoJudge},
    {"zip64_with_bytes_before_and_signatures_in_comment",
     [] { return withPrefix(withComment(zip64Archive(), kCommentWithZip64Signatures)); }, 3, kContents, true,
     kNoJudge},
    {"locator_and_zip64_record_in_names", [] { return signaturesInNames(kContents); }, 5, kContents, true,
     kInfoZip | kPython},
    {"locator_in_the_last_name_before_the_end_record",
     [] { return signaturesInNames({}); },
     2,
     {},
     true,
     kNoJudge},
    {"junk_after_the_records",
     [] { return withJunkInDirectory(plainArchive(), 3, "junk bytes"); },
     0,
     {},
     false,
     kNoJudge},
    {"junk_between_records",
     [] { return withJunkInDirectory(plainArchive(), 1, "junk bytes"); },
     0,
     {},
     false,
     kNoJudge},
    {"junk_before_the_first_record",
     [] { return withJunkInDirectory(plainArchive(), 0, "junk bytes"); },
     0,
     {},
     false,
     kNoJudge},
};

class EndRecordTest : public ::testing::TestWithParam<EndRecordCase> {
protected:
    void SetUp() override { writeFile(archive(), GetParam().archive()); }
    std::string archive() const { return tmp_ / "in.zip"; }
    std::string destination() const { return tmp_ / "dest"; }

    TempDir tmp_;
};

// A readable row extracts every entry and finds each by name; an
// inconsistent one extracts nothing: UnZip gives 0, the current entry -103,
// and every lookup fails with the buffer untouched.
TEST_P(EndRecordTest, Reads)
{
    const EndRecordCase& c = GetParam();
    int extracted = -1;
    capturedStdout([&] { extracted = UnZipper::UnZip(U(archive()), U(destination())); });
    EXPECT_EQ(extracted, c.readable ? static_cast<int>(c.entries) : 0);
    for (const Content& content : c.contents)
        EXPECT_EQ(readFile(destination() + "/" + content.name), textBytes(content.text)) << content.name;

    for (const Content& content : c.readable ? c.contents : kContents) {
        Bytes buffer = textBytes("untouched");
        bool found = false;
        capturedStdout([&] {
            UnZipper reader(U(archive()));
            found = reader.ExtractFileToBuffer(U(content.name), &buffer);
        });
        EXPECT_EQ(found, c.readable) << content.name;
        EXPECT_EQ(buffer, c.readable ? textBytes(content.text) : textBytes("untouched")) << content.name;
    }
    if (!c.readable) {
        removeTree(destination());
        int current = 0;
        capturedStdout([&] {
            UnZipper reader(U(archive()), U(destination()));
            current = reader.ExtractCurrentFile();
        });
        EXPECT_EQ(current, kBadZip);
        EXPECT_EQ(listTree(destination()), std::vector<std::string>());
    }
}

// The judges read the rows they are named for as we do.
TEST_P(EndRecordTest, JudgesAgree)
{
    const EndRecordCase& c = GetParam();
    if ((c.judges & kInfoZip) != 0 && haveProgram("unzip")) {
        std::string output;
        const int status = runCommand("unzip -t " + shellQuote(archive()) + " 2>&1", &output);
        if (c.readable) {
            // 1: warnings only (bytes before the archive).
            EXPECT_TRUE(status == 0 || status == 1) << output;
            EXPECT_NE(output.find("No errors detected"), std::string::npos) << output;
        } else {
            EXPECT_EQ(output.find("No errors detected"), std::string::npos) << output;
        }
    }
    if ((c.judges & kPython) != 0) {
        std::string output;
        const std::string script =
            "import sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[1]) as z:\n"
            "    assert z.testzip() is None\n"
            "    print(len(z.namelist()))\n";
        const int status = runCommand(
            python() + " -c " + shellQuote(script) + " " + shellQuote(archive()) + " 2>&1", &output);
        if (c.readable) {
            EXPECT_EQ(status, 0) << output;
            EXPECT_EQ(output, std::to_string(c.entries) + "\n");
        } else {
            EXPECT_NE(status, 0) << output;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, EndRecordTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EndRecordCase>& info) { return info.param.name; });

// An archive Info-ZIP's zip writes with ZIP64 records throughout, behind a
// stub: read with its offsets shifted, as unzip reads it.
TEST(InfoZipEndRecordTest, Zip64ArchiveBehindAStub)
{
    if (!haveProgram("zip"))
        GTEST_SKIP() << "Info-ZIP zip is not installed";
    TempDir tmp;
    const std::string source = tmp / "source";
    makeFolders(source + "/c");
    for (const Content& content : kContents)
        writeFile(source + "/" + content.name, content.text);
    const std::string plain = tmp / "plain.zip";
    std::string output;
    ASSERT_EQ(runCommand("cd " + shellQuote(source) + " && zip -q -fz -r " + shellQuote(plain) +
                             " a.txt b.txt c/d.txt 2>&1",
                         &output),
              0)
        << output;
    const std::string archive = tmp / "stub.zip";
    writeFile(archive, withPrefix(readFile(plain)));

    for (const Content& content : kContents) {
        Bytes buffer;
        bool found = false;
        capturedStdout([&] {
            UnZipper reader(U(archive));
            found = reader.ExtractFileToBuffer(U(content.name), &buffer);
        });
        EXPECT_TRUE(found) << content.name;
        EXPECT_EQ(buffer, textBytes(content.text)) << content.name;
    }
    EXPECT_LE(runCommand("unzip -t " + shellQuote(archive) + " 2>&1", &output), 1) << output;
}

// An append goes through minizip's own search for the end records, which
// takes the last signatures and no bytes before a ZIP64 archive. Where that
// search would find other records than the reader, the archive is refused
// for appending and left byte for byte as it was.
TEST(AppendEndRecordTest, RefusedWhereMinizipWouldFindOtherRecords)
{
    const struct {
        const char* what;
        Bytes archive;
    } cases[] = {
        {"zip64 with bytes before", withPrefix(zip64Archive())},
        {"zip64 with classic fields and bytes before", withPrefix(zip64ArchiveWithClassicFields())},
        {"comment holding an end signature", withComment(plainArchive(), kCommentWithEndRecord)},
        {"comment holding a locator signature", withComment(zip64Archive(), kCommentWithZip64Signatures)},
        {"junk after the records", withJunkInDirectory(plainArchive(), 3, "junk bytes")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const std::string archive = tmp / "in.zip";
        writeFile(archive, c.archive);
        bool opened = true;
        bool closed = false;
        capturedStdout([&] {
            Zipper zipper(U(archive), U(""), true);
            opened = zipper.IsOpen() || zipper.OpenZip(U(archive), U(""), true);
            zipper.AddBufferToZip(U("new.txt"), textBytes("appended\n"), Zipper::DefaultCompression);
            closed = zipper.CloseZip();
        });
        EXPECT_FALSE(opened);
        EXPECT_TRUE(closed);  // nothing was open
        EXPECT_EQ(readFile(archive), c.archive);
    }
}

}  // namespace
