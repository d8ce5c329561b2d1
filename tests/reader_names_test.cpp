// Names read as Info-ZIP's unzip reads them: UTF-8 when flagged (bit 11) or
// spelled out by an Info-ZIP Unicode Path field (0x7075) whose CRC-32
// matches, the stored bytes when they are UTF-8 or were made on a host other
// than MS-DOS or Windows, and code page 437 for the rest. The listing shows
// that text, extraction writes it, lookups find an entry by it and by its
// stored bytes.
#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zip/format/name_decoding.h>
#include <zip/zip.h>

#include "support/file_tree.h"
#include "support/test_support.h"
#include "support/zip_builder.h"

using namespace kestova_test;
using orvel::zip::EntryInfo;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

namespace {

constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kUnicodePathId = 0x7075;
// "Version made by": the host in the high byte, then the version (2.0).
constexpr std::uint16_t kMadeOnMsDos = 0x0014;
constexpr std::uint16_t kMadeOnUnix = 0x0314;
constexpr std::uint16_t kMadeOnNtfs = 0x0B14;
constexpr std::uint16_t kMadeOnVfat = 0x0E14;
constexpr std::uint16_t kMadeOnMac = 0x1314;

const std::string kCafeUtf8 = "caf\xC3\xA9.txt";  // "café.txt"
const std::string kCafe437 = "caf\x82.txt";       // the same in code page 437

// A Unicode Path field for stored, naming it name.
Bytes unicodePath(const std::string& stored, const std::string& name, unsigned char version = 1)
{
    Bytes body{version};
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(stored.data()), static_cast<uInt>(stored.size())));
    for (int shift = 0; shift < 32; shift += 8)
        body.push_back(static_cast<unsigned char>(crc >> shift));
    body.insert(body.end(), name.begin(), name.end());
    return extraBlock(kUnicodePathId, static_cast<std::uint16_t>(body.size()), body);
}

struct NameCase {
    const char* what;
    std::string stored;
    std::uint16_t flags;
    Bytes centralExtra;
    std::string text;  // what the listing shows and extraction writes
    std::uint16_t versionMadeBy = kMadeOnMsDos;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c)
{
    return out << c.what;
}

const NameCase kCases[] = {
    {"ascii", "plain/name.txt", 0, {}, "plain/name.txt"},
    {"flagged utf-8", kCafeUtf8, kUtf8Flag, {}, kCafeUtf8},
    {"unflagged utf-8", kCafeUtf8, 0, {}, kCafeUtf8},
    {"code page 437", "dir\x84/" + kCafe437, 0, {}, "dir\xC3\xA4/" + kCafeUtf8},
    {"unicode path field", kCafe437, 0, unicodePath(kCafe437, "caf\xC3\xA8.txt"), "caf\xC3\xA8.txt"},
    {"unicode path field for other bytes", kCafe437, 0, unicodePath("renamed", "other.txt"), kCafeUtf8},
    {"unicode path field of another version", kCafe437, 0, unicodePath(kCafe437, "other.txt", 2), kCafeUtf8},
    {"unicode path field that is no utf-8", kCafe437, 0, unicodePath(kCafe437, "bad\xFF.txt"), kCafeUtf8},
    {"the flag wins over a field", kCafeUtf8, kUtf8Flag, unicodePath(kCafeUtf8, "other.txt"), kCafeUtf8},
    {"code page 437 from ntfs", kCafe437, 0, {}, kCafeUtf8, kMadeOnNtfs},
    {"code page 437 from vfat", kCafe437, 0, {}, kCafeUtf8, kMadeOnVfat},
    {"latin-1 bytes from unix", "caf\xE9.txt", 0, {}, "caf\xE9.txt", kMadeOnUnix},
    {"bytes from os x", kCafe437, 0, {}, kCafe437, kMadeOnMac},
    {"unicode path field from unix", "caf\xE9.txt", 0, unicodePath("caf\xE9.txt", kCafeUtf8), kCafeUtf8,
     kMadeOnUnix},
    {"unicode path field that makes a folder", "cdir", 0, unicodePath("cdir", "cdir/"), "cdir"},
};

class DecodedNames : public ::testing::TestWithParam<NameCase> {
protected:
    TempDir dir;
    std::string archive() const { return dir / "names.zip"; }

    void SetUp() override
    {
        BuiltEntry entry = storedEntry(GetParam().stored, textBytes("named"));
        entry.flags = GetParam().flags;
        entry.centralExtra = GetParam().centralExtra;
        entry.versionMadeBy = GetParam().versionMadeBy;
        writeFile(archive(), buildZip({entry}));
    }
};

TEST_P(DecodedNames, ListExtractAndLookUpByTheText)
{
    const NameCase& c = GetParam();
    UnZipper reader(U(archive()), U(dir / "out"));
    const std::vector<EntryInfo> entries = reader.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name.utf8(), c.text);
    EXPECT_EQ(entries[0].storedName, c.stored);

    reader.SetRecording(true);
    ASSERT_TRUE(reader.ExtractFile(U(c.text))) << "found by its text";
    EXPECT_EQ(readFile(dir / "out/" + c.text), textBytes("named"));
    ASSERT_EQ(reader.RecordedPaths().size(), 1u);
    EXPECT_EQ(reader.RecordedPaths()[0].utf8(), dir / "out/" + c.text);

    std::vector<unsigned char> buffer;
    EXPECT_TRUE(reader.ExtractFileToBuffer(U(c.stored), &buffer)) << "found by its stored bytes";
    EXPECT_EQ(buffer, textBytes("named"));
}

INSTANTIATE_TEST_SUITE_P(Names, DecodedNames, ::testing::ValuesIn(kCases));

// A Unicode Path field is outside input like any name: one that climbs out
// of the destination is refused, whatever the stored bytes say.
TEST(UnicodePathField, PassesTheEscapeChecks)
{
    TempDir dir;
    BuiltEntry entry = storedEntry("harmless.txt", textBytes("escape"));
    entry.centralExtra = unicodePath("harmless.txt", "../escaped.txt");
    writeFile(dir / "a.zip", buildZip({entry}));
    UnZipper reader(U(dir / "a.zip"), U(dir / "out"));
    const std::vector<EntryInfo> entries = reader.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, U("../escaped.txt"));
    EXPECT_FALSE(entries[0].isSupported);
    EXPECT_EQ(reader.ExtractCurrentFile(), -1);
    EXPECT_FALSE(exists(dir / "escaped.txt"));
    EXPECT_FALSE(exists(dir / "out/harmless.txt"));
}

// Among names that read the same, the last stored one is found, as for
// equal stored names; stored bytes win over another entry's text.
TEST(DecodedNameLookups, PreferTheStoredBytesThenTheLastText)
{
    TempDir dir;
    writeFile(dir / "a.zip",
              buildZip({storedEntry(kCafe437, textBytes("first")), storedEntry(kCafe437, textBytes("second")),
                        storedEntry(kCafeUtf8, textBytes("utf-8"))}));
    UnZipper reader(U(dir / "a.zip"));
    std::vector<unsigned char> buffer;
    ASSERT_TRUE(reader.ExtractFileToBuffer(U(kCafeUtf8), &buffer));
    EXPECT_EQ(buffer, textBytes("utf-8"));
    ASSERT_TRUE(reader.ExtractFileToBuffer(U(kCafe437), &buffer));
    EXPECT_EQ(buffer, textBytes("second"));
}

// Every byte of code page 437's upper half against Python's codec.
TEST(CodePage437, MatchesPythonsCodec)
{
    if (!haveProgram("python3"))
        GTEST_SKIP() << "python3 is missing";
    std::string expected;
    ASSERT_EQ(runCommand(python() +
                             " -c \"import sys; sys.stdout.buffer.write(bytes(range(32, 256)).decode('cp437')"
                             ".encode('utf-8'))\"",
                         &expected),
              0);
    std::string bytes;
    for (int value = 32; value < 256; ++value)
        bytes.push_back(static_cast<char>(value));
    EXPECT_EQ(orvel::zip::detail::fromCodePage437(bytes), expected);
}

// Archives other tools write with names beyond ASCII: each is listed and
// extracted under the name the tool was given.
TEST(OtherToolsNames, ReadAsTheirCharacters)
{
    TempDir dir;
    const std::string name =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE8\xAF\xB4\xE6\x98\x8E.txt";
    makeFolders(dir / "in");
    writeFile(dir / "in/" + name, "content");
    const std::string archive = dir / "a.zip";
    const std::vector<std::pair<std::string, std::string>> writers = {
        {"zip", "cd " + shellQuote(dir / "in") + " && LC_ALL=C.UTF-8 zip -q " + shellQuote(archive) + " *"},
        {"7zz", "cd " + shellQuote(dir / "in") + " && LC_ALL=C.UTF-8 7zz a -bd -tzip " + shellQuote(archive) +
                    " . >/dev/null"},
        {"python3", python() +
                        " -c \"import zipfile,sys; zipfile.ZipFile(sys.argv[1], 'w').write(sys.argv[2], "
                        "sys.argv[3])\" " +
                        shellQuote(archive) + " " + shellQuote(dir / "in/" + name) + " " + shellQuote(name)},
    };
    for (const auto& writer : writers) {
        if (!haveProgram(writer.first))
            continue;
        std::remove(archive.c_str());
        removeTree(dir / "out");
        ASSERT_EQ(runCommand(writer.second), 0) << writer.second;
        UnZipper reader(U(archive), U(dir / "out"));
        const std::vector<EntryInfo> entries = reader.Entries();
        ASSERT_EQ(entries.size(), 1u) << writer.second;
        EXPECT_EQ(entries[0].name.utf8(), name) << writer.second;
        EXPECT_EQ(reader.Extract(), 1) << writer.second;
        EXPECT_EQ(readFile(dir / "out/" + name), textBytes("content")) << writer.second;
    }
}

}  // namespace
