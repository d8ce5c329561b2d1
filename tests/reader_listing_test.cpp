// UnZipper::Entries and VisitEntries: what an application shows of an
// archive before extracting it, taken from the central directory in stored
// order, and judged against Python's zipfile for archives other tools made.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zip/zip.h>

#include "support/file_tree.h"
#include "support/test_support.h"
#include "support/zip_builder.h"

using namespace kestova_test;
using orvel::zip::EntryInfo;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

namespace {

// Tests OR this into an entry's flags, so whatever other bits the builder set stay in place.
constexpr std::uint16_t kEncryptedFlag = 0x1;
// Tests only relabel an entry with this method. The bytes behind it stay as they were, so the
// listing has nothing but the method number to go by.
constexpr std::uint16_t kMethodBzip2 = 12;

// Opens a new reader for each call, without an output folder, since listing writes nothing. An
// archive that cannot be opened gives an empty list here, not an error.
std::vector<EntryInfo> listingOf(const std::string& archive)
{
    UnZipper reader(U(archive));
    return reader.Entries();
}

// Each test gets its own fixture and so its own folder. archive() only composes a path: no file is
// there until the test writes one.
class Listing : public ::testing::Test {
protected:
    TempDir dir;
    std::string archive() const { return dir / "a.zip"; }
    void write(const std::vector<BuiltEntry>& entries) { writeFile(archive(), buildZip(entries)); }
};

// The names are deliberately unsorted, with "z/deflated.txt" ahead of its own folder "z/", so a
// listing that sorted or grouped its entries would fail.
TEST_F(Listing, GivesEveryFieldOfEachRecordInStoredOrder)
{
    const Bytes text = textBytes("listing listing listing listing");
    BuiltEntry encrypted = storedEntry("secret.txt", text);
    encrypted.flags |= kEncryptedFlag;
    BuiltEntry bzip2 = storedEntry("packed.bz2", text);
    bzip2.method = kMethodBzip2;
    // The modes carry the Unix file type as well as the permissions (0100000 for a regular file,
    // 040000 for a folder), and the checks below compare the whole value. The seconds are even
    // because a ZIP date counts in steps of two: 26 survives, 27 would not.
    write({withDate(withMode(deflatedEntry("z/deflated.txt", text), 0100640), 2019, 3, 14, 15, 9, 26),
           withMode(folderEntry("z/"), 040755), storedEntry("a/stored.txt", text), encrypted, bzip2,
           storedEntry("../outside.txt", text)});

    const std::vector<EntryInfo> entries = listingOf(archive());
    // An assertion rather than an expectation, because the checks after it index up to entries[5].
    ASSERT_EQ(entries.size(), 6u);
    const std::vector<std::string> order = {"z/deflated.txt", "z/",         "a/stored.txt",
                                            "secret.txt",     "packed.bz2", "../outside.txt"};
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(entries[i].storedName, order[i]);
        EXPECT_EQ(entries[i].name, U(order[i]));
    }

    const EntryInfo& deflated = entries[0];
    EXPECT_EQ(deflated.method, 8);
    EXPECT_EQ(deflated.size, text.size());
    // Holds because the text repeats one word, which deflate shortens. A short text without
    // repeats could come out longer than it went in.
    EXPECT_LT(deflated.compressedSize, text.size());
    // The checksum covers the uncompressed bytes, so it is computed from the text and not from
    // what the archive holds.
    EXPECT_EQ(deflated.crc32, orvel::zip::CalculateCrc32(0, text.data(), static_cast<int>(text.size())));
    EXPECT_EQ(deflated.mode, 0100640u);
    EXPECT_EQ(deflated.modified, localTime(2019, 3, 14, 15, 9, 26));
    EXPECT_FALSE(deflated.isFolder);
    EXPECT_TRUE(deflated.isSupported);

    EXPECT_TRUE(entries[1].isFolder);
    EXPECT_EQ(entries[1].mode, 040755u);
    EXPECT_TRUE(entries[1].isSupported);
    EXPECT_EQ(entries[2].method, 0);
    EXPECT_EQ(entries[2].compressedSize, text.size());
    EXPECT_EQ(entries[2].mode, 0u) << "no Unix mode stored";
    EXPECT_TRUE(entries[2].isSupported);
    EXPECT_TRUE(entries[3].isEncrypted);
    EXPECT_FALSE(entries[3].isSupported);
    EXPECT_EQ(entries[4].method, kMethodBzip2);
    EXPECT_FALSE(entries[4].isSupported);
    // The "../" would lead out of the output folder. Such an entry is still shown under its stored
    // name, and only isSupported tells that it will not come out.
    EXPECT_FALSE(entries[5].isSupported) << "a name extraction refuses";
}

// The listing promises what extraction then does: the date the file gets,
// and which entries come out.
TEST_F(Listing, AgreesWithWhatExtractionDoes)
{
    const Bytes text = textBytes("agreed");
    BuiltEntry bzip2 = storedEntry("packed.bz2", text);
    bzip2.method = kMethodBzip2;
    write({withDate(deflatedEntry("dated.txt", text), 2001, 2, 3, 4, 5, 6), storedEntry("plain.txt", text),
           bzip2});
    UnZipper reader(U(archive()), U(dir / "out"));
    // The range is evaluated once, so the listing is finished before the first ExtractFile. The
    // same reader then serves both, which also shows that listing leaves it able to extract.
    for (const EntryInfo& entry : reader.Entries()) {
        EXPECT_EQ(reader.ExtractFile(entry.name), entry.isSupported) << entry.storedName;
        // An unsupported entry leaves no file whose date could be read. Here that is packed.bz2,
        // for which ExtractFile must return false.
        if (entry.isSupported) {
            EXPECT_EQ(modificationTime(dir / "out/" + entry.storedName), entry.modified) << entry.storedName;
        }
    }
}

// Extraction never reads a folder's data, so its method and encryption do
// not keep it from being made.
// One crafted archive per case: its first entry is listed as supported
// exactly when every extracting call takes it, for whatever reason the
// central directory shows. What only the local header or the data tell
// (onlyAtExtraction) is listed as supported and then fails.
struct ListingCase {
    const char* what;
    BuiltEntry entry;
    // The result expected of every extracting call, for the first entry only.
    bool extracted;
    // Set only in rows where extracted is false. The listing is expected to say extracted ||
    // onlyAtExtraction, so {false, true} means listed as supported and then failing, while {false,
    // false} means refused in both places.
    bool onlyAtExtraction = false;
};

// Lets GoogleTest name a failing row by its text instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const ListingCase& c)
{
    return out << c.what;
}

// Takes the entry by value, so the change stays in the returned copy. The parameter is a plain
// function pointer, so a lambda passed here cannot capture anything.
BuiltEntry changed(BuiltEntry entry, void (*change)(BuiltEntry*))
{
    change(&entry);
    return entry;
}

// Must stay above kListingCases: objects in one source file are initialized from top to bottom,
// and the rows use this text while they are being built.
const Bytes kListedText = textBytes("listed and extracted, or neither");

// The amounts are chosen against a tiny archive. An offset of 1u << 20 is far past its end.
// Growing a size by 60 gets past after.txt, which takes 44 bytes without extra fields (30 of
// header, 9 of name, 5 of data), and so reaches the directory. A size of 1u << 30 is out of reach
// because deflate expands at most about 1032 times.
const ListingCase kListingCases[] = {
    {"stored", storedEntry("a.txt", kListedText), true},
    {"deflated", deflatedEntry("a.txt", kListedText), true},
    {"folder", folderEntry("a/"), true},
    {"local header past the end of the file",
     changed(storedEntry("a.txt", kListedText), [](BuiltEntry* e) { e->localHeaderOffset = 1u << 20; }),
     false},
    {"folder whose local header is past the end",
     changed(folderEntry("a/"), [](BuiltEntry* e) { e->localHeaderOffset = 1u << 20; }), false},
    {"local header that ends in the directory",
     changed(storedEntry("a.txt", Bytes()), [](BuiltEntry* e) { e->localHeaderOffset = 20; }), false},
    {"data running into the directory",
     changed(storedEntry("a.txt", kListedText),
             [](BuiltEntry* e) { e->compressedSize = e->uncompressedSize = e->compressedSize + 60; }),
     false},
    {"deflated data running into the directory",
     changed(deflatedEntry("a.txt", kListedText), [](BuiltEntry* e) { e->compressedSize += 200; }), false},
    {"stored, larger than its data",
     changed(storedEntry("a.txt", kListedText), [](BuiltEntry* e) { e->uncompressedSize += 1; }), false},
    {"stored, smaller than its data, with the data's CRC-32",
     changed(storedEntry("a.txt", kListedText), [](BuiltEntry* e) { e->uncompressedSize -= 1; }), false,
     true},
    {"stored with a data descriptor, smaller than its data",
     changed(storedEntry("a.txt", kListedText),
             [](BuiltEntry* e) {
                 e->flags |= 8;
                 e->dataDescriptor = true;
                 e->uncompressedSize -= 1;
                 // The text has 32 bytes and the entry now declares 31, so the checksum is taken
                 // over the first 31. That match is what lets this row extract; the row before it
                 // keeps the checksum of all 32 and fails once the data is read.
                 e->crc = crcOf(Bytes(e->data.begin(), e->data.end() - 1));
             }),
     true},
    {"stored with a data descriptor, larger than its data",
     changed(storedEntry("a.txt", kListedText),
             [](BuiltEntry* e) {
                 e->flags |= 8;
                 e->dataDescriptor = true;
                 // The reverse mismatch: 31 bytes of data for a declared 32. Stored data cannot
                 // grow, so the central directory alone is enough to refuse it, even though the
                 // checksum fits the 31 bytes.
                 e->compressedSize -= 1;
                 e->crc = crcOf(Bytes(e->data.begin(), e->data.end() - 1));
             }),
     false},
    {"deflated, larger than its data could inflate to",
     changed(deflatedEntry("a.txt", kListedText), [](BuiltEntry* e) { e->uncompressedSize = 1u << 30; }),
     false},
    {"encrypted", changed(storedEntry("a.txt", kListedText), [](BuiltEntry* e) { e->flags |= 1; }), false},
    {"another method", changed(storedEntry("a.txt", kListedText), [](BuiltEntry* e) { e->method = 12; }),
     false},
    {"another name in the local header",
     changed(storedEntry("a.txt", kListedText), [](BuiltEntry* e) { e->localName = "b.txt"; }), false, true},
    {"another CRC-32 in the local header",
     changed(storedEntry("a.txt", kListedText), [](BuiltEntry* e) { e->localCrc = 1; }), false, true},
    {"a CRC-32 the data does not have",
     changed(storedEntry("a.txt", kListedText),
             [](BuiltEntry* e) {
                 // Flipping one bit guarantees a wrong value whatever the right one is. Both
                 // headers then get the same value, so they agree with each other and only reading
                 // the data shows the difference.
                 e->crc ^= 1;
                 e->localCrc = e->crc;
             }),
     false, true},
};

// Separate from Listing because it takes a parameter. Every row runs in a folder of its own.
class ListingAgrees : public ::testing::TestWithParam<ListingCase> {
protected:
    TempDir dir;
};

TEST_P(ListingAgrees, WithEveryExtractingCall)
{
    const ListingCase& c = GetParam();
    const std::string archive = dir / "a.zip";
    // The second entry is always good. It shows that a bad first entry does not make its neighbour
    // unsupported, and it makes a full extraction count two.
    writeFile(archive, buildZip({c.entry, storedEntry("after.txt", textBytes("after"))}));
    const std::vector<EntryInfo> entries = listingOf(archive);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].isSupported, c.extracted || c.onlyAtExtraction);
    EXPECT_TRUE(entries[1].isSupported);

    // The name comes from the entry itself, not from localName, so the row with another local name
    // is looked up as "a.txt" and not as "b.txt".
    const orvel::utils::orvel_ustring name = U(c.entry.name);
    EXPECT_EQ(UnZipper(U(archive), U(dir / "one")).ExtractFile(name), c.extracted);
    // Only a full count of 2 means that the first entry came out. For a refused row any other
    // result passes, so this does not pin down what Extract returns on failure. Each call has its
    // own reader and output folder, so no call sees what another left.
    EXPECT_EQ(UnZipper(U(archive), U(dir / "all")).Extract() == 2, c.extracted);
    // A folder has no content to deliver to a buffer or a stream, so those calls are tried for
    // files only.
    if (!entries[0].isFolder) {
        std::vector<unsigned char> buffer;
        EXPECT_EQ(UnZipper(U(archive)).ExtractFileToBuffer(name, &buffer), c.extracted);
        std::ostringstream stream;
        EXPECT_EQ(UnZipper(U(archive)).ExtractFileToOStream(name, &stream), c.extracted);
    }
}

// No name generator is given, so the tests are numbered by their place in the table. A row
// inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Crafted, ListingAgrees, ::testing::ValuesIn(kListingCases));

TEST_F(Listing, AFolderIsSupportedWhateverItsDataSays)
{
    BuiltEntry folder = folderEntry("locked/");
    // Either of these two changes makes a file unsupported, as the first test shows. A folder must
    // come through with both, and Extract counts it as one entry.
    folder.flags |= kEncryptedFlag;
    folder.method = kMethodBzip2;
    write({folder});
    UnZipper reader(U(archive()), U(dir / "out"));
    const std::vector<EntryInfo> entries = reader.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].isFolder);
    EXPECT_TRUE(entries[0].isSupported);
    EXPECT_EQ(reader.Extract(), 1);
}

TEST_F(Listing, RecordsSharingOneLocalHeaderAreListedButNotSupported)
{
    const Bytes text = textBytes("shared");
    BuiltEntry second = storedEntry("second.txt", text);
    // An index into the list written below, so second.txt points at the local header of first.txt.
    // Both records lose support, not just the later one, while third.txt is unaffected.
    second.sharesLocalHeaderOf = 0;
    write({storedEntry("first.txt", text), second, storedEntry("third.txt", text)});
    const std::vector<EntryInfo> entries = listingOf(archive());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_FALSE(entries[0].isSupported);
    EXPECT_FALSE(entries[1].isSupported);
    EXPECT_TRUE(entries[2].isSupported);
}

// Extraction refuses an archive whose directory holds bytes of no record;
// the listing still shows the records, none of them extractable.
TEST_F(Listing, AnInconsistentDirectoryListsItsRecordsAsUnsupported)
{
    EndRecordOptions end;
    // Both counts claim three records where two are written. They are raised together, so they
    // contradict the directory and not each other.
    end.totalEntries = 3;
    end.entriesOnDisk = 3;
    writeFile(
        archive(),
        buildZip({storedEntry("one.txt", textBytes("1")), storedEntry("two.txt", textBytes("2"))}, end));
    const std::vector<EntryInfo> entries = listingOf(archive());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].isSupported);
    EXPECT_FALSE(entries[1].isSupported);
}

// A missing file, a file that is no archive and a valid archive without entries all give the same
// empty list, so a caller cannot tell them apart by Entries alone.
TEST_F(Listing, IsEmptyWithoutAnArchive)
{
    EXPECT_TRUE(listingOf(dir / "missing.zip").empty());
    writeFile(archive(), textBytes("not a zip archive at all"));
    EXPECT_TRUE(listingOf(archive()).empty());
    writeFile(archive(), buildZip({}));
    EXPECT_TRUE(listingOf(archive()).empty());
}

TEST_F(Listing, VisitEntriesStopsWhenTheVisitorSaysSo)
{
    write({storedEntry("1", textBytes("1")), storedEntry("2", textBytes("2")),
           storedEntry("3", textBytes("3"))});
    UnZipper reader(U(archive()));
    std::vector<std::string> seen;
    EXPECT_FALSE(reader.VisitEntries([&seen](const EntryInfo& entry) {
        seen.push_back(entry.storedName);
        // Evaluated after the push: 1 < 2 goes on after the first entry, 2 < 2 stops at the
        // second, and "3" is never visited. The stop is also what makes VisitEntries return false.
        return seen.size() < 2;
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
    seen.clear();
    // The second visit on the same reader starts again at the first entry, although the one before
    // it stopped halfway.
    EXPECT_TRUE(reader.VisitEntries([&seen](const EntryInfo& entry) {
        seen.push_back(entry.storedName);
        return true;
    }));
    EXPECT_EQ(seen.size(), 3u);
}

// Listing is no extraction: an object that only listed has no entry whose
// close could be reported, so it prints nothing as it goes. One that also
// extracted reports as before.
TEST_F(Listing, AnObjectThatOnlyListedPrintsNothing)
{
    write({storedEntry("1", textBytes("1"))});
    ::testing::internal::CaptureStdout();
    {
        // The inner block destroys the reader before the captured output is read, so anything its
        // destructor prints is part of the comparison.
        UnZipper reader(U(archive()));
        EXPECT_EQ(reader.Entries().size(), 1u);
    }
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    ::testing::internal::CaptureStdout();
    {
        UnZipper reader(U(archive()), U(dir / "out"));
        EXPECT_EQ(reader.Entries().size(), 1u);
        // Even a lookup that finds nothing counts as extracting, so the message is expected here,
        // exactly once.
        EXPECT_FALSE(reader.ExtractFile(U("missing")));
    }
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "error -102 with zipfile in unzCloseCurrentFile\n");
}

// Python's zipfile reads the same central directory independently: names,
// sizes, CRC-32s, methods and Unix modes must agree, for archives of
// Info-ZIP, Python and our own writer.
TEST_F(Listing, AgreesWithPythonOnArchivesOfOtherTools)
{
    if (!haveProgram("python3"))
        GTEST_SKIP() << "python3 is missing";
    const std::string tree = dir / "tree";
    makeFolders(tree + "/sub/deeper");
    writeFile(tree + "/sub/a.txt", "alpha alpha alpha alpha");
    writeFile(tree + "/sub/deeper/b.bin", pseudoRandomBytes(70000, 3));
    // The escapes spell one accented letter in UTF-8. The last one ends only because "v" is not a
    // hex digit; a letter from a to f there would be taken into it.
    writeFile(tree + "/na\xC3\xAFve.txt", "accents");
    // Python reads an unflagged name as code page 437 and ignores Info-ZIP's
    // Unicode Path field, where Info-ZIP spells a UTF-8 name out: such a
    // name is compared as its UTF-8 bytes (the names tests cover the rest).
    writeFile(dir / "dump.py",
              "import sys, zipfile\n"
              "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
              "    name = i.filename\n"
              "    if not i.flag_bits & 0x800:\n"
              "        name = name.encode('cp437').decode('utf-8')\n"
              "    sys.stdout.buffer.write(('%s|%d|%d|%08x|%d|%o\\n' % (name, i.file_size, i.compress_size,"
              " i.CRC, i.compress_type, i.external_attr >> 16)).encode('utf-8'))\n");
    // Both commands pack the folder under the name "tree", so the two archives hold the same files
    // under the same paths.
    const std::vector<std::pair<std::string, std::string>> writers = {
        {"zip", "cd " + shellQuote(dir.path()) + " && zip -qr " + shellQuote(archive()) + " tree"},
        {"python3", python() + " -c \"import shutil; shutil.make_archive('" + dir / "a" + "', 'zip', '" +
                        dir.path() + "', 'tree')\""},
    };
    for (const auto& writer : writers) {
        if (!haveProgram(writer.first))
            continue;
        // zip adds to an archive that already exists, so one left by another round would mix its
        // entries into this one.
        std::remove(archive().c_str());
        ASSERT_EQ(runCommand(writer.second), 0) << writer.first;
        std::string expected;
        ASSERT_EQ(
            runCommand(python() + " " + shellQuote(dir / "dump.py") + " " + shellQuote(archive()), &expected),
            0);
        std::string listed;
        for (const EntryInfo& entry : listingOf(archive())) {
            char line[512];
            // Must match the format in dump.py field by field, including the eight hex digits of
            // the checksum and the octal mode. Whole outputs are compared, so the order and number
            // of entries are checked too. A line too long for the buffer would be cut short and
            // show up as a difference.
            std::snprintf(line, sizeof line, "%s|%llu|%llu|%08x|%u|%o\n", entry.name.utf8().c_str(),
                          static_cast<unsigned long long>(entry.size),
                          static_cast<unsigned long long>(entry.compressedSize), entry.crc32, entry.method,
                          entry.mode);
            listed += line;
        }
        EXPECT_EQ(listed, expected) << writer.first;
    }
}

}  // namespace
