// ZIP64 archives made by the tools people use: Info-ZIP zip (forced ZIP64,
// from a pipe, streamed), Python's zipfile (forced ZIP64, and more entries
// than a 16-bit count holds) and bsdtar. The archives are small; what they
// share is that sizes, offsets or counts are only right in their ZIP64
// fields. Each is first judged valid by unzip -t, so that a failure here is
// ours and not the tool's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <zip/zip.h>

#include "support/file_tree.h"
#include "support/test_support.h"

namespace {

using namespace kestova_test;
using orvel::zip::UnZipper;

// Equal bytes; a mismatch says where, without printing large contents.
::testing::AssertionResult sameBytes(const Bytes& got, const Bytes& expected)
{
    if (got == expected)
        return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at])
        ++at;
    return ::testing::AssertionFailure()
           << got.size() << " bytes, " << expected.size() << " expected; first difference at " << at;
}

std::uint16_t get16(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

std::uint32_t get32(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint32_t>(get16(b, at)) | (static_cast<std::uint32_t>(get16(b, at + 2)) << 16);
}

std::uint64_t get64(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint64_t>(get32(b, at)) | (static_cast<std::uint64_t>(get32(b, at + 4)) << 32);
}

constexpr std::uint32_t kMarker32 = 0xFFFFFFFF;

// ---------------------------------------------------------------------------
// A reader of the central directory that knows ZIP64, independent of the
// library, so that each row can show the tool really wrote ZIP64 records and
// so that dates and modes can be checked against what the tool stored.
// ---------------------------------------------------------------------------

struct CentralEntry {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t externalAttributes = 0;
};

struct CentralView {
    std::vector<CentralEntry> entries;
    bool zip64EndRecord = false;       // a ZIP64 end record found through its locator
    std::uint16_t endRecordCount = 0;  // the 16-bit count of the classic end record
    int zip64CentralExtras = 0;        // central records that hold a 0x0001 extra
    int zip64LocalHeaders = 0;         // local headers that hold a 0x0001 extra
    std::string error;
};

// The data of the first extra block with id in extra[from, from + length),
// or an empty range (begin == end) when there is none.
std::pair<std::size_t, std::size_t> findExtra(const Bytes& b, std::size_t from, std::size_t length,
                                              std::uint16_t id)
{
    for (std::size_t at = from; at + 4 <= from + length;) {
        const std::size_t size = get16(b, at + 2);
        if (get16(b, at) == id)
            return {at + 4, at + 4 + size};
        at += 4 + size;
    }
    return {0, 0};
}

CentralView readCentral(const Bytes& b)
{
    CentralView view;
    if (b.size() < 22) {
        view.error = "too short";
        return view;
    }
    std::size_t end = b.size() - 22;  // no archive here carries a comment
    while (end > 0 && get32(b, end) != 0x06054b50)
        --end;
    if (get32(b, end) != 0x06054b50) {
        view.error = "no end record";
        return view;
    }
    view.endRecordCount = get16(b, end + 10);
    std::uint64_t count = view.endRecordCount;
    std::uint64_t directory = get32(b, end + 16);
    if (end >= 20 && get32(b, end - 20) == 0x07064b50) {
        // locator: signature, disk, offset of the ZIP64 end record (8), disks
        const std::uint64_t record = get64(b, end - 20 + 8);
        if (get32(b, record) != 0x06064b50) {
            view.error = "locator points at no ZIP64 end record";
            return view;
        }
        view.zip64EndRecord = true;
        count = get64(b, record + 32);      // entries in the whole directory
        directory = get64(b, record + 48);  // directory offset
    }
    std::size_t at = static_cast<std::size_t>(directory);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (get32(b, at) != 0x02014b50) {
            view.error = "central record " + std::to_string(i) + " missing";
            return view;
        }
        CentralEntry entry;
        entry.flags = get16(b, at + 8);
        entry.dosTime = get16(b, at + 12);
        entry.dosDate = get16(b, at + 14);
        const std::uint32_t compressed = get32(b, at + 20);
        const std::uint32_t uncompressed = get32(b, at + 24);
        const std::size_t nameLength = get16(b, at + 28);
        const std::size_t extraLength = get16(b, at + 30);
        const std::size_t commentLength = get16(b, at + 32);
        entry.externalAttributes = get32(b, at + 38);
        std::uint64_t local = get32(b, at + 42);
        entry.name.assign(b.begin() + static_cast<long>(at + 46),
                          b.begin() + static_cast<long>(at + 46 + nameLength));
        const auto zip64 = findExtra(b, at + 46 + nameLength, extraLength, 0x0001);
        if (zip64.first != zip64.second) {
            ++view.zip64CentralExtras;
            // Values appear only for the fields that hold the marker, in order.
            std::size_t value = zip64.first;
            value += uncompressed == kMarker32 ? 8 : 0;
            value += compressed == kMarker32 ? 8 : 0;
            if (get32(b, at + 42) == kMarker32)
                local = get64(b, value);
        }
        const std::size_t localAt = static_cast<std::size_t>(local);
        if (get32(b, localAt) == 0x04034b50) {
            const auto localZip64 =
                findExtra(b, localAt + 30 + get16(b, localAt + 26), get16(b, localAt + 28), 0x0001);
            if (localZip64.first != localZip64.second)
                ++view.zip64LocalHeaders;
        }
        view.entries.push_back(entry);
        at += 46 + nameLength + extraLength + commentLength;
    }
    return view;
}

// The local time an MS-DOS date and time stand for.
std::time_t dosTimeOf(const CentralEntry& entry)
{
    return localTime(1980 + (entry.dosDate >> 9), (entry.dosDate >> 5) & 0xF, entry.dosDate & 0x1F,
                     entry.dosTime >> 11, (entry.dosTime >> 5) & 0x3F, (entry.dosTime & 0x1F) * 2);
}

const CentralEntry* findEntry(const CentralView& view, const std::string& name)
{
    for (const CentralEntry& entry : view.entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// The source tree every tool archives: small, but with a file larger than
// one extraction window (inflated straight from the archive's file), one that
// will not shrink, an empty one and one in a folder.
// ---------------------------------------------------------------------------

struct SourceFile {
    std::string path;
    Bytes content;
    mode_t mode;
};

const std::vector<SourceFile>& sourceFiles()
{
    static const std::vector<SourceFile> files = {
        {"a.txt", textBytes("ZIP64 fields, small file\n"), 0640},
        {"b.bin", pseudoRandomBytes(100000, 11), 0644},
        {"big.txt", pseudoRandomBytes(600000, 12, 6), 0600},
        {"empty", Bytes(), 0644},
        {"sub/run.sh", textBytes("#!/bin/sh\necho zip64\n"), 0755},
    };
    return files;
}

const SourceFile& sourceFile(const std::string& path)
{
    for (const SourceFile& file : sourceFiles()) {
        if (file.path == path)
            return file;
    }
    throw std::runtime_error("no source file " + path);
}

// Whole seconds that MS-DOS times can hold (even), in local time.
std::time_t sourceStamp()
{
    return localTime(2022, 11, 3, 14, 25, 36);
}

void writeSourceTree(const std::string& root)
{
    makeFolders(root + "/sub");
    for (const SourceFile& file : sourceFiles()) {
        const std::string path = root + "/" + file.path;
        writeFile(path, file.content);
        if (::chmod(path.c_str(), file.mode) != 0)
            throw std::runtime_error("cannot chmod " + path);
        setFileTime(path, sourceStamp());
    }
}

// Python's zipfile with force_zip64: every local header holds a ZIP64 extra
// (newer versions also put 0xFFFFFFFF in its 32-bit sizes); modes and dates
// come from the files.
const char* const kPythonForceZip64 = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as archive:
    for path in sys.argv[2:]:
        info = zipfile.ZipInfo.from_file(path, path)
        info.compress_type = zipfile.ZIP_STORED if path == "b.bin" else zipfile.ZIP_DEFLATED
        with open(path, "rb") as source, archive.open(info, "w", force_zip64=True) as entry:
            entry.write(source.read())
)";

// ---------------------------------------------------------------------------
// One row per tool and way of running it.
// ---------------------------------------------------------------------------

struct ExpectedEntry {
    std::string name;    // as stored
    std::string source;  // the source file whose bytes it holds
    bool fromTree;       // false: read from a pipe, so mode and date are the pipe's
};

struct ToolCase {
    const char* what;
    const char* program;  // skipped when missing
    // Run in the source folder; writes ../in.zip. Scripts are in ../script.py.
    std::string command;
    std::vector<ExpectedEntry> entries;
    // The records that make this a ZIP64 archive, as the tool writes them.
    bool zip64EndRecord;
    bool zip64CentralExtras;
    bool zip64LocalHeaders;
    bool dataDescriptors;  // flag bit 3 on every entry
};

void PrintTo(const ToolCase& c, std::ostream* out)
{
    *out << c.what;
}

std::vector<ExpectedEntry> wholeTree()
{
    std::vector<ExpectedEntry> entries;
    for (const SourceFile& file : sourceFiles())
        entries.push_back({file.path, file.path, true});
    return entries;
}

const std::string kTreeFiles = "a.txt b.bin big.txt empty sub/run.sh";

const ToolCase kToolCases[] = {
    // Sizes and offsets in central ZIP64 extras, directory offset in the
    // ZIP64 end record.
    {"InfoZipForced", "zip", "zip -q -fz ../in.zip " + kTreeFiles, wholeTree(), true, true, true, false},
    // Standard input as the entry "-", with the pipe's mode and time.
    {"InfoZipForcedFromPipe",
     "zip",
     "cat big.txt | zip -q -fz ../in.zip -",
     {{"-", "big.txt", false}},
     true,
     true,
     true,
     false},
    // Streamed in and out: local ZIP64 extra with zero sizes, then a ZIP64
    // data descriptor; the central directory is classic. (Adding -fz here
    // makes zip 3.0 mark the directory offset 0xFFFFFFFF without writing a
    // ZIP64 end record: unzip -t rejects that archive, so it is no row.)
    {"InfoZipStreamed",
     "zip",
     "cat b.bin | zip -q - - | cat > ../in.zip",
     {{"-", "b.bin", false}},
     false,
     false,
     true,
     true},
    {"PythonForceZip64", "python3", python() + " ../script.py ../in.zip " + kTreeFiles, wholeTree(), false,
     false, true, false},
    // bsdtar writes data descriptors and a ZIP64 end record.
    {"BsdtarZip64", "bsdtar", "bsdtar --format zip --options zip:zip64 -cf ../in.zip " + kTreeFiles,
     wholeTree(), true, false, true, true},
};

class Zip64ToolTest : public ::testing::TestWithParam<ToolCase> {
protected:
    void SetUp() override
    {
        const ToolCase& c = GetParam();
        if (!haveProgram(c.program))
            GTEST_SKIP() << c.program << " is not installed";
        if (!haveProgram("unzip"))
            GTEST_SKIP() << "unzip is not installed to judge the archive";
        writeSourceTree(tmp_ / "src");
        writeFile(tmp_ / "script.py", kPythonForceZip64);
        std::string output;
        ASSERT_EQ(runCommand("cd " + shellQuote(tmp_ / "src") + " && " + c.command, &output), 0) << output;
        ASSERT_EQ(runCommand("unzip -tqq " + shellQuote(archive()), &output), 0)
            << "the tool's archive is not valid: " << output;
        view_ = readCentral(readFile(archive()));
        ASSERT_EQ(view_.error, "");
    }

    std::string archive() const { return tmp_ / "in.zip"; }
    const Bytes& contentOf(const ExpectedEntry& e) const { return sourceFile(e.source).content; }

    TempDir tmp_;
    CentralView view_;
};

// The row is about what it says: the tool wrote the ZIP64 records expected
// of it, the entries expected, and the dates of the files.
TEST_P(Zip64ToolTest, ArchiveHasTheStatedShape)
{
    const ToolCase& c = GetParam();
    EXPECT_EQ(view_.zip64EndRecord, c.zip64EndRecord);
    EXPECT_EQ(view_.zip64CentralExtras > 0, c.zip64CentralExtras);
    EXPECT_EQ(view_.zip64LocalHeaders, c.zip64LocalHeaders ? static_cast<int>(c.entries.size()) : 0);
    ASSERT_EQ(view_.entries.size(), c.entries.size());
    for (const ExpectedEntry& e : c.entries) {
        SCOPED_TRACE(e.name);
        const CentralEntry* stored = findEntry(view_, e.name);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ((stored->flags & 0x8) != 0, c.dataDescriptors);
        if (e.fromTree) {
            EXPECT_EQ(dosTimeOf(*stored), sourceStamp());
            EXPECT_EQ((stored->externalAttributes >> 16) & 0777, sourceFile(e.source).mode);
        }
    }
}

// Everything extracts byte for byte, with the stored mode and date, and
// UnZip counts every entry.
TEST_P(Zip64ToolTest, ExtractsExactly)
{
    const ToolCase& c = GetParam();
    const std::string dest = tmp_ / "out";
    EXPECT_EQ(UnZipper::UnZip(U(archive()), U(dest)), static_cast<int>(c.entries.size()));
    for (const ExpectedEntry& e : c.entries) {
        SCOPED_TRACE(e.name);
        const std::string path = dest + "/" + e.name;
        ASSERT_TRUE(exists(path));
        const CentralEntry* stored = findEntry(view_, e.name);
        ASSERT_NE(stored, nullptr);
        // Times first: reading the file may move its access time.
        EXPECT_EQ(modificationTime(path), dosTimeOf(*stored));
        EXPECT_EQ(accessTime(path), dosTimeOf(*stored));
        EXPECT_EQ(permissionBits(path), extractedMode(static_cast<mode_t>(stored->externalAttributes >> 16)));
        EXPECT_TRUE(sameBytes(readFile(path), contentOf(e)));
    }
}

// A buffer is sized from the true size, not from a 0xFFFFFFFF marker or
// the zero a streamed local header holds; every entry is found by name.
TEST_P(Zip64ToolTest, EveryEntryComesBackIntoABuffer)
{
    UnZipper reader(U(archive()));
    for (const ExpectedEntry& e : GetParam().entries) {
        SCOPED_TRACE(e.name);
        Bytes buffer = textBytes("old");
        EXPECT_TRUE(reader.ExtractFileToBuffer(U(e.name), &buffer));
        EXPECT_EQ(buffer.size(), contentOf(e).size());
        EXPECT_TRUE(sameBytes(buffer, contentOf(e)));
    }
}

// One entry on its own, by name, into a file.
TEST_P(Zip64ToolTest, OneEntryByName)
{
    const ExpectedEntry& last = GetParam().entries.back();
    const std::string dest = tmp_ / "one";
    EXPECT_TRUE(UnZipper::ExtractOneFile(U(archive()), U(last.name), U(dest)));
    EXPECT_EQ(listTree(dest).size(), last.name.find('/') == std::string::npos ? 1u : 2u);
    EXPECT_TRUE(sameBytes(readFile(dest + "/" + last.name), contentOf(last)));
}

INSTANTIATE_TEST_SUITE_P(Tools, Zip64ToolTest, ::testing::ValuesIn(kToolCases),
                         [](const ::testing::TestParamInfo<ToolCase>& info) {
                             return std::string(info.param.what);
                         });

// ---------------------------------------------------------------------------
// More entries than the end record's 16-bit count holds: Python writes the
// real count in a ZIP64 end record and 0xFFFF in the classic one.
// ---------------------------------------------------------------------------

constexpr int kManyEntries = 70000;

// Entry i is "f<i / 1000>/<i>", holding its own name and a newline, stored
// with mode 0640 (every 7th: 0755) and one fixed date.
const char* const kPythonManyEntries = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as archive:
    for i in range(int(sys.argv[2])):
        name = "f%d/%d" % (i // 1000, i)
        info = zipfile.ZipInfo(name, (2019, 4, 5, 6, 7, 8))
        info.create_system = 3
        info.external_attr = (0o100755 if i % 7 == 0 else 0o100640) << 16
        archive.writestr(info, (name + "\n").encode())
)";

std::string manyName(int i)
{
    return "f" + std::to_string(i / 1000) + "/" + std::to_string(i);
}

TEST(Zip64ManyEntriesTest, SeventyThousandEntriesAllExtract)
{
    if (!haveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    if (!haveProgram("unzip"))
        GTEST_SKIP() << "unzip is not installed to judge the archive";
    TempDir tmp;
    writeFile(tmp / "many.py", kPythonManyEntries);
    const std::string archive = tmp / "many.zip";
    std::string output;
    ASSERT_EQ(runCommand(python() + " " + shellQuote(tmp / "many.py") + " " + shellQuote(archive) + " " +
                             std::to_string(kManyEntries),
                         &output),
              0)
        << output;
    ASSERT_EQ(runCommand("unzip -tqq " + shellQuote(archive), &output), 0) << output;
    const CentralView view = readCentral(readFile(archive));
    ASSERT_EQ(view.error, "");
    ASSERT_TRUE(view.zip64EndRecord);
    ASSERT_EQ(view.endRecordCount, 0xFFFF);
    ASSERT_EQ(view.entries.size(), static_cast<std::size_t>(kManyEntries));

    const std::string dest = tmp / "out";
    EXPECT_EQ(UnZipper::UnZip(U(archive), U(dest)), kManyEntries);
    int wrong = 0;
    for (int i = 0; i < kManyEntries; ++i) {
        const std::string name = manyName(i);
        if (!exists(dest + "/" + name) || readFile(dest + "/" + name) != textBytes(name + "\n"))
            ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "entries missing or wrong";
    const std::time_t when = localTime(2019, 4, 5, 6, 7, 8);
    for (const int i : {0, 1, 65535, 65536, kManyEntries - 1}) {
        SCOPED_TRACE(i);
        const std::string path = dest + "/" + manyName(i);
        EXPECT_EQ(permissionBits(path), i % 7 == 0 ? 0755u : 0640u);
        EXPECT_EQ(modificationTime(path), when);
    }

    // Lookups reach past the 65,536th entry.
    UnZipper reader(U(archive));
    for (const int i : {0, 65535, 65536, kManyEntries - 1}) {
        SCOPED_TRACE(i);
        Bytes buffer;
        EXPECT_TRUE(reader.ExtractFileToBuffer(U(manyName(i)), &buffer));
        EXPECT_EQ(buffer, textBytes(manyName(i) + "\n"));
    }
}

}  // namespace
