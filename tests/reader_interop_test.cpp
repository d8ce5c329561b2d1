// Archives made by the tools people use, not by our writer: Info-ZIP zip and
// Python's zipfile. Each is extracted and checked byte for byte, with modes
// and times.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include <zip/zip.h>

#include "support/file_tree.h"
#include "support/test_support.h"

namespace {

using namespace kestova_test;
using orvel::zip::UnZipper;

// The folder part of this source's path as the compiler was given it: "/w/tests/a.cpp" gives
// "/w/tests". A path with no slash comes back whole, since rfind then returns npos, and a relative
// path only resolves from the folder it was compiled in.
std::string sourceFolder()
{
    const std::string file = __FILE__;
    return file.substr(0, file.rfind('/'));
}

// ---------------------------------------------------------------------------
// Info-ZIP zip: a tree archived recursively, with folder entries, Unix modes
// and its extra fields, under each set of options.
// ---------------------------------------------------------------------------

struct InfoZipOptions {
    const char* what;
    const char* options;
};

const InfoZipOptions kInfoZipOptions[] = {
    {"Default", "-r -q"},  // deflated, with extra fields
    {"Stored", "-r -q -0"},
    {"BestNoExtras", "-r -q -9 -X"},
};

class InfoZipTest : public ::testing::TestWithParam<InfoZipOptions> {};

TEST_P(InfoZipTest, TreeComesBackExactly)
{
    if (!haveProgram("zip"))
        GTEST_SKIP() << "Info-ZIP zip is not installed";
    TempDir tmp;
    const std::string tree = tmp / "src/tree";
    const struct {
        std::string path;
        Bytes content;
        mode_t mode;
    } files[] = {
        {"run.sh", textBytes("#!/bin/sh\necho hi\n"), 0755},
        {"notes.txt", pseudoRandomBytes(20000, 1, 10), 0644},
        {"secret", textBytes("s"), 0600},
        {"readonly.txt", textBytes("r"), 0444},
        {"group", textBytes("g"), 0640},
        {"empty", Bytes(), 0644},
        {"sub/deeper/noise.bin", pseudoRandomBytes(200000, 2), 0644},  // stored: it will not shrink
        {"sub/x.txt", textBytes("x"), 0700},
    };
    makeFolders(tree + "/sub/deeper");
    makeFolders(tree + "/hollow");  // exists only through its folder entry
    // An even second on purpose: the DOS time in a zip header counts in steps of two seconds, and
    // under -X there is no extra field to hold an exact one.
    const std::time_t stamp = localTime(2021, 7, 4, 9, 30, 12);
    for (const auto& file : files) {
        // The order matters. The content goes in before chmod, because a file with mode 0444 could
        // not then be opened for writing by an ordinary user, and the time is set last, because
        // writing would move it.
        writeFile(tree + "/" + file.path, file.content);
        ASSERT_EQ(::chmod((tree + "/" + file.path).c_str(), file.mode), 0);
        setFileTime(tree + "/" + file.path, stamp);
    }
    std::string output;
    // Run from src so that the entry names start with "tree/". The archive goes one level up,
    // outside the tree, so that zip cannot pick up its own output.
    ASSERT_EQ(
        runCommand("cd " + shellQuote(tmp / "src") + " && zip " + GetParam().options + " ../in.zip tree",
                   &output),
        0)
        << output;

    const std::string dest = tmp / "out";
    // Eight files and the folders sub, sub/deeper and hollow make 11 listed paths; with tree/
    // itself, 12 entries.
    const int entryCount = static_cast<int>(listTree(tree).size()) + 1;  // the tree's own folder too
    EXPECT_EQ(UnZipper::UnZip(U(tmp / "in.zip"), U(dest)), entryCount);
    EXPECT_EQ(listTree(dest + "/tree"), listTree(tree));
    for (const auto& file : files) {
        SCOPED_TRACE(file.path);
        const std::string path = dest + "/tree/" + file.path;
        // Times are compared before readFile below, as reading a file may move its access time.
        EXPECT_EQ(modificationTime(path), stamp);
        EXPECT_EQ(accessTime(path), stamp);
        EXPECT_EQ(permissionBits(path), extractedMode(file.mode));
        EXPECT_EQ(readFile(path), file.content);
    }
}

// The name function labels each instance in gtest's output. gtest accepts only letters, digits and
// underscores there, and no duplicates, so every "what" must keep to that.
INSTANTIATE_TEST_SUITE_P(Options, InfoZipTest, ::testing::ValuesIn(kInfoZipOptions),
                         [](const ::testing::TestParamInfo<InfoZipOptions>& info) {
                             return std::string(info.param.what);
                         });

// ---------------------------------------------------------------------------
// Python's zipfile, driven by support/make_zip.py.
// ---------------------------------------------------------------------------

struct PyEntry {
    std::string name;  // bytes
    Bytes content;
    bool deflated;
    // For example 0100644 for a regular file or 040755 for a folder. Its sign also tells
    // extractedName() whether the entry counts as made on Unix.
    int mode;  // with type bits; -1 for none
    // Year, month, day, hour, minute, second, in the order localTime() takes them. Keep the
    // seconds even: a DOS time cannot hold odd ones.
    int date[6];
};

struct PyCase {
    const char* what;
    std::vector<PyEntry> entries;
    // Whether every entry must have flag bit 3 set; false means that none may.
    bool descriptor;
    // What the file must start with, ahead of the first entry; empty for a plain archive.
    Bytes prefix;
    // True when the archive's offsets do not count from the file's start, which keeps parseZip()
    // from being used on it.
    bool shifted;
};

// gtest would otherwise print the struct's bytes, padding included.
void PrintTo(const PyCase& c, std::ostream* out)
{
    *out << c.what;
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, because a plain char may be negative from 0x80 up and would then index before the
    // digits. 0xe9 becomes 'e', '9'.
    for (unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}

std::string hex(const Bytes& bytes)
{
    return hex(std::string(bytes.begin(), bytes.end()));
}

// Names and contents travel as hex because JSON strings cannot carry arbitrary bytes, and hex
// needs no escaping either. An entry named "a.txt" is written as "612e747874".
std::string layoutJson(const PyCase& c)
{
    std::string json = "{\"descriptor\": " + std::string(c.descriptor ? "true" : "false") +
                       ", \"shifted\": " + (c.shifted ? "true" : "false") + ", \"prefix\": \"" +
                       hex(c.prefix) + "\", \"entries\": [";
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
        const PyEntry& e = c.entries[i];
        json += i == 0 ? "" : ", ";
        // JSON has no octal, so modes go out in decimal: 0100644 becomes 33188. A negative mode
        // becomes null.
        json += "{\"name\": \"" + hex(e.name) + "\", \"data\": \"" + hex(e.content) + "\", \"method\": \"" +
                (e.deflated ? "deflated" : "stored") +
                "\", \"mode\": " + (e.mode < 0 ? "null" : std::to_string(e.mode)) + ", \"date\": [";
        for (int k = 0; k < 6; ++k)
            json += (k == 0 ? "" : ", ") + std::to_string(e.date[k]);
        json += "]}";
    }
    return json + "]}";
}

// A mix that most cases share, so that they differ only in the archive's layout. "bin/" has an
// entry of its own ahead of the file in it, while "big/" has none and must be made for its file.
std::vector<PyEntry> ordinaryEntries()
{
    return {
        {"a.txt", textBytes("plain stored text\n"), false, 0100644, {2020, 2, 29, 10, 20, 30}},
        {"bin/", Bytes(), false, 040755, {2020, 3, 1, 0, 0, 0}},
        {"bin/run.sh", textBytes("#!/bin/sh\nexit 0\n"), true, 0100755, {2001, 9, 9, 1, 46, 40}},
        {"secret", pseudoRandomBytes(5000, 8), false, 0100600, {1999, 12, 31, 23, 59, 58}},
        {"big/compressible.txt", pseudoRandomBytes(300000, 4, 6), true, 0100640, {2010, 6, 15, 12, 0, 0}},
        {"nomode.bin", pseudoRandomBytes(100, 5), true, -1, {2015, 1, 1, 8, 0, 0}},
    };
}

Bytes scriptPrefix()
{
    return textBytes("#!/bin/sh\necho 'a self-extractor would start here'\nexit 0\n" + std::string(900, '#') +
                     "\n");
}

const PyCase kPyCases[] = {
    {"StoredAndDeflatedWithModes", ordinaryEntries(), false, {}, false},
    {"DataDescriptors", ordinaryEntries(), true, {}, false},
    {"NamesNotUtf8",
     {
         // No mode: made on MS-DOS, so the name is in code page 437.
         {"\xff\xfe.bin", textBytes("ff fe"), false, -1, {2022, 5, 5, 5, 5, 4}},
         {"caf\xe9/menu.txt", textBytes("latin-1 folder"), true, 0100644, {2022, 5, 5, 5, 5, 6}},
         {"\xe2\x82\xac.txt", textBytes("valid UTF-8 euro sign"), true, 0100644, {2022, 5, 5, 5, 5, 8}},
         {"\x80\xc0\xc1\xf5.dat", pseudoRandomBytes(9000, 3), true, 0100600, {2022, 5, 5, 5, 5, 10}},
     },
     false,
     {},
     false},
    {"PrecededByBytes", ordinaryEntries(), false, scriptPrefix(), false},
    {"PrecededByBytesWithShiftedOffsets", ordinaryEntries(), false, scriptPrefix(), true},
};

// SetUp builds a fresh archive for each test and case in a folder of its own. A skip or a failed
// assertion there keeps the test body from running, so the tests can count on the archive being
// made.
class PythonZipTest : public ::testing::TestWithParam<PyCase> {
protected:
    void SetUp() override
    {
        if (!haveProgram("python3"))
            GTEST_SKIP() << "python3 is not installed";
        // Passed as a file, not as an argument: the 300,000-byte entry alone takes 600,000 hex
        // digits, more than Linux allows in one argument.
        writeFile(tmp_ / "layout.json", layoutJson(GetParam()));
        std::string output;
        ASSERT_EQ(runCommand(python() + " " + shellQuote(sourceFolder() + "/support/make_zip.py") + " " +
                                 shellQuote(tmp_ / "layout.json") + " " + shellQuote(archive()),
                             &output),
                  0)
            << output;
    }

    std::string archive() const { return tmp_ / "in.zip"; }

    TempDir tmp_;
};

// The name an entry is extracted under: a name that is no UTF-8 is read as
// code page 437, as Python's cp437 codec reads these, when it was made on
// MS-DOS; an entry made on Unix keeps its bytes, as Info-ZIP's unzip does.
std::string extractedName(const std::string& stored, bool madeOnUnix)
{
    if (madeOnUnix)
        return stored;
    static const std::pair<std::string, std::string> kCodePage437[] = {
        {"\xff\xfe.bin", "\xC2\xA0\xE2\x96\xA0.bin"},
        {"caf\xe9/menu.txt", "caf\xCE\x98/menu.txt"},
        {"\x80\xc0\xc1\xf5.dat", "\xC3\x87\xE2\x94\x94\xE2\x94\xB4\xE2\x8C\xA1.dat"},
    };
    for (const auto& name : kCodePage437) {
        if (name.first == stored)
            return name.second;
    }
    // A plain ASCII name such as "nomode.bin" reads the same in code page 437, so it needs no row
    // above even without a mode.
    return stored;
}

TEST_P(PythonZipTest, ExtractsExactly)
{
    const PyCase& c = GetParam();
    const std::string dest = tmp_ / "out";
    EXPECT_EQ(UnZipper::UnZip(U(archive()), U(dest)), static_cast<int>(c.entries.size()));
    for (const PyEntry& e : c.entries) {
        SCOPED_TRACE(e.name);
        const std::string path = dest + "/" + extractedName(e.name, e.mode >= 0);
        if (e.name.back() == '/') {
            // Only the owner's bits are compared, and no time: extracting bin/run.sh afterwards
            // changes the modification time of bin/.
            EXPECT_EQ(permissionBits(path) & 0700u, 0700u) << "folder missing";
            continue;
        }
        const std::time_t when = localTime(e.date[0], e.date[1], e.date[2], e.date[3], e.date[4], e.date[5]);
        EXPECT_EQ(modificationTime(path), when);
        EXPECT_EQ(accessTime(path), when);
        // An entry without a mode is passed as 0; casting -1 would set every bit instead.
        EXPECT_EQ(permissionBits(path), extractedMode(e.mode < 0 ? 0 : static_cast<mode_t>(e.mode)));
        EXPECT_EQ(readFile(path), e.content);
    }
}

TEST_P(PythonZipTest, EveryEntryComesBackIntoABuffer)
{
    // One reader serves all lookups, so each entry must also come out right after the ones before
    // it. Names are looked up as stored, not as extractedName() gives them.
    UnZipper reader(U(archive()));
    for (const PyEntry& e : GetParam().entries) {
        SCOPED_TRACE(e.name);
        // Starts non-empty so that leftovers show: "bin/" must leave the buffer empty, and the
        // other entries must replace "old", not append to it.
        Bytes buffer = textBytes("old");
        EXPECT_TRUE(reader.ExtractFileToBuffer(U(e.name), &buffer));
        EXPECT_EQ(buffer, e.content);
    }
}

// The cases test what they claim: descriptors are there, prefixes move the
// archive.
TEST_P(PythonZipTest, ArchiveHasTheStatedShape)
{
    const PyCase& c = GetParam();
    const Bytes bytes = readFile(archive());
    // Must stop the test on failure, since std::equal below would otherwise read past the end of a
    // shorter file.
    ASSERT_GE(bytes.size(), c.prefix.size());
    EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin()));
    if (c.shifted)
        return;  // its offsets do not count from the file's start
    const ZipArchiveRecord record = parseZip(bytes);
    ASSERT_TRUE(record.ok) << record.error;
    // Bit 3 says that the CRC and sizes follow the data in a descriptor. Comparing it with
    // c.descriptor checks both ways: set throughout DataDescriptors, clear in the other cases that
    // get here.
    for (const ZipEntryRecord& entry : record.entries)
        EXPECT_EQ((entry.flags & 0x8) != 0, c.descriptor) << entry.name;
}

INSTANTIATE_TEST_SUITE_P(Archives, PythonZipTest, ::testing::ValuesIn(kPyCases),
                         [](const ::testing::TestParamInfo<PyCase>& info) {
                             return std::string(info.param.what);
                         });

}  // namespace
