// Names that read right in every tool: a name that is UTF-8 beyond ASCII is
// flagged as UTF-8 (general-purpose bit 11) in both of its headers, so that
// other tools do not read it in their legacy code page. ASCII names, and
// bytes that are no UTF-8, are stored as given, without the flag; the
// latter read back as the same bytes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zip/zip.h>

#include "support/test_support.h"

using namespace kestova_test;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

namespace {

constexpr std::uint16_t kUtf8Flag = 0x0800;

struct NameCase {
    const char* what;
    std::string name;
    bool flagged;
    std::string extractedAs;  // where the name does not read back as its bytes
};

std::ostream& operator<<(std::ostream& out, const NameCase& c)
{
    return out << c.what;
}

const NameCase kNames[] = {
    {"ascii", "src/plain.txt", false, ""},
    {"latin accents",
     "src/Gr\xC3\xBC\xC3\x9F"
     "e/na\xC3\xAFve caf\xC3\xA9.txt",
     true, ""},
    {"cjk", "\xE6\x96\x87\xE6\xA1\xA3/\xE8\xAF\xB4\xE6\x98\x8E.txt", true, ""},
    {"outside the basic plane", "emoji \xF0\x9F\x93\xA6.txt", true, ""},
    {"latin-1 bytes, no UTF-8", "caf\xE9.txt", false, ""},
};

class Utf8Names : public ::testing::TestWithParam<NameCase> {
protected:
    TempDir dir;
    std::string archive() const { return dir / "names.zip"; }
};

TEST_P(Utf8Names, CarryTheFlagInBothHeadersExactlyWhenUtf8BeyondAscii)
{
    const NameCase& c = GetParam();
    {
        Zipper zipper(U(archive()), U(""), false);
        ASSERT_TRUE(zipper.AddBufferToZip(U(c.name), textBytes("named"), Zipper::DefaultCompression));
        // A file's entry goes through the stream deflater, a buffer's through
        // the whole one: both open their entries the same way.
        writeFile(dir / "big", pseudoRandomBytes(9u << 20, 1, 16));
        ASSERT_TRUE(zipper.AddBufferToZip(U(c.name + ".b"), readFile(dir / "big"), Zipper::FastCompression));
    }
    const ZipArchiveRecord record = parseZip(readFile(archive()));
    ASSERT_TRUE(record.ok) << record.error;
    ASSERT_EQ(record.entries.size(), 2u);
    for (const ZipEntryRecord& entry : record.entries) {
        EXPECT_EQ(entry.flags & kUtf8Flag, c.flagged ? kUtf8Flag : 0) << entry.name;
        EXPECT_EQ(entry.localFlags & kUtf8Flag, c.flagged ? kUtf8Flag : 0) << entry.name;
        // The Unicode Path extra field (5 bytes and the name, after its
        // 4-byte header) spells a flagged name out for Info-ZIP's unzip.
        const std::size_t extra = c.flagged ? 4 + 5 + entry.name.size() : 0;
        EXPECT_EQ(entry.centralExtraLength, extra) << entry.name;
        EXPECT_EQ(entry.localExtraLength, extra) << entry.name;
    }
    EXPECT_EQ(record.entries[0].name, c.name) << "the bytes are stored as given";

    // The library reads its own names back as written, and as every other
    // tool reads them.
    const std::string out = dir / "out";
    EXPECT_EQ(UnZipper::UnZip(U(archive()), U(out)), 2);
    EXPECT_EQ(readFile(out + "/" + (c.extractedAs.empty() ? c.name : c.extractedAs)), textBytes("named"));
}

// Python's zipfile decodes flagged names as UTF-8, and others as CP437.
TEST_P(Utf8Names, ReadBackByPythonAsTheirCharacters)
{
    const NameCase& c = GetParam();
    if (!c.flagged || !haveProgram("python3"))
        return;
    {
        Zipper zipper(U(archive()), U(""), false);
        ASSERT_TRUE(zipper.AddBufferToZip(U(c.name), textBytes("named"), Zipper::DefaultCompression));
    }
    writeFile(dir / "list.py",
              "import sys, zipfile\n"
              "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).namelist()[0].encode('utf-8'))\n");
    std::string output;
    ASSERT_EQ(runCommand(python() + " " + shellQuote(dir / "list.py") + " " + shellQuote(archive()), &output),
              0)
        << output;
    EXPECT_EQ(output, c.name);
}

INSTANTIATE_TEST_SUITE_P(Names, Utf8Names, ::testing::ValuesIn(kNames));

// Info-ZIP and 7-Zip list a flagged name as its characters.
TEST(Utf8NameListings, InfoZipAnd7ZipShowTheCharacters)
{
    TempDir dir;
    const std::string archive = dir / "names.zip";
    const std::string name =
        "Gr\xC3\xBC\xC3\x9F"
        "e/\xE8\xAF\xB4\xE6\x98\x8E.txt";
    {
        Zipper zipper(U(archive), U(""), false);
        ASSERT_TRUE(zipper.AddBufferToZip(U(name), textBytes("named"), Zipper::DefaultCompression));
    }
    for (const std::string& lister : {std::string("unzip -l"), std::string("7zz l")}) {
        const std::string program = lister.substr(0, lister.find(' '));
        if (!haveProgram(program))
            continue;
        std::string output;
        ASSERT_EQ(runCommand("LC_ALL=C.UTF-8 " + lister + " " + shellQuote(archive), &output), 0) << output;
        EXPECT_NE(output.find(name), std::string::npos) << lister << ":\n" << output;
    }
}

}  // namespace
