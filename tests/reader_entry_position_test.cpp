// ExtractEntryToOStream reaches an entry by its place in the directory, not
// by its name: a name stored twice is tested copy by copy (a damaged first
// copy is found, as unzip -t and 7zz t find it), a name holding a zero
// byte is read though no lookup can find it, and nothing is made on disk,
// not even the destination folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <zip/zip.h>

#include "support/test_support.h"
#include "support/zip_builder.h"

namespace {

using namespace kestova_test;
using orvel::zip::ErrorCode;
using orvel::zip::UnZipper;

const Bytes kFirst = textBytes("the first copy of x\n");
const Bytes kSecond = textBytes("the second copy of x, as Extract leaves it\n");
const std::string kZeroName("a\0b.txt", 7);

// The first copy's CRC-32 is off by one: its data does not check out.
BuiltEntry damaged(BuiltEntry entry)
{
    entry.crc ^= 1;
    return entry;
}

struct PositionCase {
    const char* what;
    std::vector<BuiltEntry> entries;
    std::size_t index;
    bool read;          // the call's result
    ErrorCode code;     // LastError after it
    std::string bytes;  // what reaches the stream on success
};

void PrintTo(const PositionCase& c, std::ostream* out)
{
    *out << c.what;
}

class EntryPosition : public ::testing::TestWithParam<PositionCase> {};

TEST_P(EntryPosition, ReadsTheEntryAtItsPlace)
{
    const PositionCase& c = GetParam();
    TempDir dir;
    writeFile(dir / "a.zip", buildZip(c.entries));
    UnZipper reader(U(dir / "a.zip"), U(dir / "never-made"));
    ASSERT_EQ(reader.Entries().size(), c.entries.size());

    std::ostringstream stream;
    EXPECT_EQ(reader.ExtractEntryToOStream(c.index, &stream), c.read);
    EXPECT_EQ(reader.LastError().code, c.code) << reader.LastError().message();
    if (c.read) {
        EXPECT_EQ(stream.str(), c.bytes);
    }
    // Only checked, with no stream: the same answer.
    EXPECT_EQ(reader.ExtractEntryToOStream(c.index, nullptr), c.read);
    EXPECT_EQ(reader.LastError().code, c.code);
    EXPECT_FALSE(exists(dir / "never-made"));
}

std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryPosition,
    ::testing::Values(PositionCase{"the damaged first copy of a name stored twice",
                                   {damaged(storedEntry("x.txt", kFirst)), deflatedEntry("x.txt", kSecond)},
                                   0,
                                   false,
                                   ErrorCode::DataMismatch,
                                   ""},
                      PositionCase{"the sound second copy of a name stored twice",
                                   {damaged(storedEntry("x.txt", kFirst)), deflatedEntry("x.txt", kSecond)},
                                   1,
                                   true,
                                   ErrorCode::None,
                                   text(kSecond)},
                      PositionCase{"a name holding a zero byte",
                                   {storedEntry("other.txt", kFirst), deflatedEntry(kZeroName, kSecond)},
                                   1,
                                   true,
                                   ErrorCode::None,
                                   text(kSecond)},
                      PositionCase{"a folder: its header checked, no data",
                                   {folderEntry("sub/"), storedEntry("sub/x.txt", kFirst)},
                                   0,
                                   true,
                                   ErrorCode::None,
                                   ""},
                      PositionCase{"a name that leads outside the destination, whose data is sound",
                                   {storedEntry("../up.txt", kFirst)},
                                   0,
                                   true,
                                   ErrorCode::None,
                                   text(kFirst)},
                      PositionCase{"a place past the last entry",
                                   {storedEntry("x.txt", kFirst)},
                                   1,
                                   false,
                                   ErrorCode::NotFound,
                                   ""}));

// The name lookups cannot tell these entries apart, or find them at all:
// the reason ExtractEntryToOStream is there.
TEST(EntryPositionAgainstLookup, LookupsMissWhatPlacesReach)
{
    TempDir dir;
    writeFile(dir / "a.zip", buildZip({damaged(storedEntry("x.txt", kFirst)), storedEntry("x.txt", kSecond),
                                       storedEntry(kZeroName, kFirst)}));
    UnZipper reader(U(dir / "a.zip"), U(dir / "out"));
    std::ostringstream stream;
    // By name, the last copy: the damaged first one is never seen.
    EXPECT_TRUE(reader.ExtractFileToOStream(U("x.txt"), &stream));
    EXPECT_FALSE(reader.ExtractEntryToOStream(0, nullptr));
    EXPECT_EQ(reader.LastError().code, ErrorCode::DataMismatch);
    EXPECT_EQ(reader.LastError().path.utf8(), "x.txt");
    std::vector<unsigned char> bytes;
    EXPECT_FALSE(reader.ExtractFileToBuffer(U(kZeroName), &bytes));
    EXPECT_TRUE(reader.ExtractEntryToOStream(2, nullptr)) << reader.LastError().message();
}

// A ZIP64 end record whose size field says 8 bytes more than it holds
// (libzip's incons-eocd64-gap): the reader refuses the directory as it
// opens. No entry is listed, and every extracting call says why, Extract
// too, which would otherwise read as an archive of no entries.
TEST(EntryPositionAgainstLookup, RefusedDirectoryGivesItsReason)
{
    EndRecordOptions end;
    end.zip64 = true;
    end.allOnesInEndRecord = true;
    Bytes archive = buildZip({storedEntry("x.txt", kFirst)}, end);
    const unsigned char signature[] = {0x50, 0x4B, 0x06, 0x06};
    const auto found = std::search(archive.begin(), archive.end(), signature, signature + 4);
    ASSERT_NE(found, archive.end());
    found[4] = 44 + 8;  // the record's size, after its first 12 bytes: 44

    TempDir dir;
    writeFile(dir / "gap.zip", archive);
    UnZipper reader(U(dir / "gap.zip"), U(dir / "out"));
    EXPECT_EQ(reader.LastError().code, ErrorCode::InconsistentArchive);
    EXPECT_EQ(reader.ExtractEntryToOStream(0, nullptr), false);
    EXPECT_EQ(reader.LastError().code, ErrorCode::InconsistentArchive);
    EXPECT_EQ(reader.Extract(), 0);
    EXPECT_EQ(reader.LastError().code, ErrorCode::InconsistentArchive);
}

}  // namespace
