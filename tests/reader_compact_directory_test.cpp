// The reader's central directory in memory: records packed into 32-bit
// fields with wide ones kept apart, data limits derived from the order of
// the local headers, and names read back from the archive, found by hash.
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zip/format/entry_table.h>
#include <zip/zip.h>

#include "support/test_support.h"
#include "support/zip_builder.h"

using namespace kestova_test;
using orvel::zip::UnZipper;
namespace detail = orvel::zip::detail;

namespace {

constexpr std::uint64_t kPast32 = std::uint64_t{1} << 32;
constexpr std::uint64_t kMost64 = std::numeric_limits<std::uint64_t>::max();

detail::EntryRecord recordWith(std::uint64_t localHeaderOffset, std::uint64_t compressedSize,
                               std::uint64_t uncompressedSize, std::uint64_t recordOffset)
{
    detail::EntryRecord record;
    record.localHeaderOffset = localHeaderOffset;
    record.compressedSize = compressedSize;
    record.uncompressedSize = uncompressedSize;
    record.recordOffset = recordOffset;
    record.crc = 0xCBF43926;
    record.externalAttributes = 0x81A40000;
    record.dosDateTime = 0x5A2B6C3D;
    record.method = 0xFFFF;
    record.flags = 0x0809;
    record.nameLength = 0xFFFF;
    record.zip64 = true;
    return record;
}

struct PackedCase {
    const char* name;
    detail::EntryRecord record;
};

void PrintTo(const PackedCase& c, std::ostream* out)
{
    *out << c.name;
}

class PackedRecords : public ::testing::TestWithParam<PackedCase> {};

// Every field comes back as it went in, whichever of them needs 64 bits,
// between narrow neighbours.
TEST_P(PackedRecords, ComeBackWhole)
{
    const detail::EntryRecord narrow = recordWith(10, 20, 30, 40);
    detail::EntryRecord wanted = GetParam().record;
    detail::EntryTable table;
    table.push_back(narrow, 1);
    table.push_back(wanted, 0xDEADBEEF);
    table.push_back(narrow, 2);
    const detail::EntryRecord got = table[1];
    EXPECT_EQ(got.localHeaderOffset, wanted.localHeaderOffset);
    EXPECT_EQ(got.compressedSize, wanted.compressedSize);
    EXPECT_EQ(got.uncompressedSize, wanted.uncompressedSize);
    EXPECT_EQ(got.recordOffset, wanted.recordOffset);
    EXPECT_EQ(got.crc, wanted.crc);
    EXPECT_EQ(got.externalAttributes, wanted.externalAttributes);
    EXPECT_EQ(got.dosDateTime, wanted.dosDateTime);
    EXPECT_EQ(got.method, wanted.method);
    EXPECT_EQ(got.flags, wanted.flags);
    EXPECT_EQ(got.nameLength, wanted.nameLength);
    EXPECT_EQ(got.zip64, wanted.zip64);
    EXPECT_EQ(got.inconsistent, wanted.inconsistent);
    EXPECT_EQ(got.damaged, wanted.damaged);
    EXPECT_EQ(table.nameHashAt(1), 0xDEADBEEFu);
    EXPECT_EQ(table.localHeaderOffsetAt(1), wanted.localHeaderOffset);
    EXPECT_EQ(table[0].localHeaderOffset, 10u);
    EXPECT_EQ(table[2].recordOffset, 40u);
}

detail::EntryRecord flagged(detail::EntryRecord record, bool inconsistent, bool damaged)
{
    record.zip64 = false;
    record.inconsistent = inconsistent;
    record.damaged = damaged;
    return record;
}

INSTANTIATE_TEST_SUITE_P(
    EntryTable, PackedRecords,
    ::testing::Values(PackedCase{"all_narrow", recordWith(1, 2, 3, 4)},
                      PackedCase{"most_32_bits",
                                 recordWith(kPast32 - 1, kPast32 - 1, kPast32 - 1, kPast32 - 1)},
                      PackedCase{"wide_offset", recordWith(kPast32, 2, 3, 4)},
                      PackedCase{"wide_compressed", recordWith(1, kPast32 + 5, 3, 4)},
                      PackedCase{"wide_uncompressed", recordWith(1, 2, kMost64, 4)},
                      PackedCase{"wide_record_offset", recordWith(1, 2, 3, kPast32 * 3)},
                      PackedCase{"inconsistent", flagged(recordWith(1, 2, 3, 4), true, false)},
                      PackedCase{"damaged", flagged(recordWith(kPast32, 2, 3, 4), false, true)}),
    [](const ::testing::TestParamInfo<PackedCase>& info) { return std::string(info.param.name); });

// Records in the order of their data end at the next one's local header,
// the last at the directory; a damaged last record has no limit. Records
// given their own limits keep them, wide offsets included.
TEST(EntryTable, DataLimitsFollowTheLocalHeaders)
{
    detail::EntryTable table;
    table.push_back(recordWith(0, 1, 1, 0), 0);
    table.push_back(recordWith(kPast32 + 7, 1, 1, 0), 0);
    table.push_back(recordWith(kPast32 * 2, 1, 1, 0), 0);
    table.push_back(flagged(recordWith(0, 0, 0, 0), false, true), 0);
    table.limitByFollowingHeaders(3, kPast32 * 3);
    EXPECT_EQ(table[0].nextHeader, kPast32 + 7);
    EXPECT_EQ(table[1].nextHeader, kPast32 * 2);
    EXPECT_EQ(table[2].nextHeader, kPast32 * 3);
    EXPECT_EQ(table[3].nextHeader, 0u);

    table.setDataLimit(0, 99);
    table.setDataLimit(2, kPast32 * 5);
    EXPECT_EQ(table[0].nextHeader, 99u);
    EXPECT_EQ(table[1].nextHeader, 0u);
    EXPECT_EQ(table[2].nextHeader, kPast32 * 5);
    table.markInconsistent(1);
    EXPECT_TRUE(table[1].inconsistent);
    EXPECT_FALSE(table[0].inconsistent);
}

// Two names of one hash, so that a lookup that trusted the hash
// alone would take the wrong entry.
const std::string kFirstOfAHash = "c/100912.txt";
const std::string kSecondOfAHash = "c/128416.txt";

TEST(StoredNames, TheTwoTestNamesShareTheirHash)
{
    ASSERT_EQ(detail::nameHash(kFirstOfAHash.data(), kFirstOfAHash.size()),
              detail::nameHash(kSecondOfAHash.data(), kSecondOfAHash.size()));
}

class StoredNamesTest : public ::testing::Test {
protected:
    TempDir dir;
    const std::string archive = dir / "names.zip";
};

TEST_F(StoredNamesTest, ALookupComparesTheNameNotItsHash)
{
    writeFile(archive, buildZip({storedEntry(kFirstOfAHash, textBytes("first")),
                                 storedEntry(kSecondOfAHash, textBytes("second"))}));
    UnZipper unzipper(U(archive));
    std::vector<unsigned char> buffer;
    ASSERT_TRUE(unzipper.ExtractFileToBuffer(U(kFirstOfAHash), &buffer));
    EXPECT_EQ(buffer, textBytes("first"));
    ASSERT_TRUE(unzipper.ExtractFileToBuffer(U(kSecondOfAHash), &buffer));
    EXPECT_EQ(buffer, textBytes("second"));
    EXPECT_FALSE(unzipper.ExtractFileToBuffer(U("c/100912.tx"), &buffer));
}

// Names of every length up to the format's longest, so that the reading
// window ends inside names, before and after one, and must grow for one.
std::vector<std::string> namesOfManyLengths()
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < 700; ++i) {
        const std::size_t length = i == 350 ? 65535 - 1 : 1 + (i * 37) % 400;
        std::string name = "n" + std::to_string(i) + "-";
        name.resize(std::max(length, name.size()), static_cast<char>('a' + i % 26));
        names.push_back(name);
    }
    return names;
}

TEST_F(StoredNamesTest, EveryNameIsReadBackInOrderAndAlone)
{
    const std::vector<std::string> names = namesOfManyLengths();
    std::vector<BuiltEntry> entries;
    for (const std::string& name : names)
        entries.push_back(storedEntry(name, textBytes(name.substr(0, 8))));
    writeFile(archive, buildZip(entries));

    UnZipper unzipper(U(archive));
    const std::vector<orvel::zip::EntryInfo> listed = unzipper.Entries();
    ASSERT_EQ(listed.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(listed[i].storedName, names[i]) << i;
    // Backwards, each name read alone.
    std::vector<unsigned char> buffer;
    for (std::size_t i = names.size(); i-- > 0;) {
        ASSERT_TRUE(unzipper.ExtractFileToBuffer(U(names[i]), &buffer)) << i;
        ASSERT_EQ(buffer, textBytes(names[i].substr(0, 8))) << i;
    }
}

// The archive cut short after it was opened: names that can no longer be
// read back are refused, never guessed. (What the reader still holds in its
// windows, the directory's start and end, reads on as before.)
TEST_F(StoredNamesTest, NamesGoneFromTheFileAreRefused)
{
    std::vector<BuiltEntry> entries;
    for (std::size_t i = 0; i < 3000; ++i)
        entries.push_back(storedEntry("folder/a-long-enough-name-" + std::to_string(i) + std::string(80, 'x'),
                                      textBytes("data")));
    writeFile(archive, buildZip(entries));
    UnZipper unzipper(U(archive), U(dir / "out"));
    ASSERT_EQ(::truncate(archive.c_str(), 0), 0);

    const std::vector<orvel::zip::EntryInfo> listed = unzipper.Entries();
    ASSERT_EQ(listed.size(), entries.size());
    const std::size_t middle = entries.size() / 2;
    EXPECT_TRUE(listed[middle].storedName.empty());
    EXPECT_FALSE(listed[middle].isSupported);
    std::vector<unsigned char> buffer;
    EXPECT_FALSE(unzipper.ExtractFileToBuffer(U(entries[middle].name), &buffer));
    EXPECT_EQ(unzipper.Extract(), 0);
    EXPECT_FALSE(exists(dir / "out/folder"));
}

}  // namespace
