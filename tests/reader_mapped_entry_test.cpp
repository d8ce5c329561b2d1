// A deflated entry past the whole-entry limit, extracted to a file, is
// inflated by libdeflate from a copy of its compressed data straight into
// a mapping of its file, whose space is reserved first. On a file system
// that cannot reserve space (fallocate refused, in a child) the entry
// streams as always, so extracting on both compares the two paths: the
// same bytes, dates and modes for intact entries, and for damaged ones the
// same result, the same reason and the same files left. A full disk is
// where they differ on purpose: the mapped path fails before writing
// anything.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <zip/format/whole_entry.h>
#include <zip/zip.h>

#include "support/child_process.h"
#include "support/file_tree.h"
#include "support/refused_calls.h"
#include "support/test_support.h"
#include "support/zip_builder.h"

using namespace kestova_test;
using orvel::zip::ErrorCode;
using orvel::zip::UnZipper;

namespace {

const char kName[] = "large.bin";
constexpr std::size_t kLimit = static_cast<std::size_t>(orvel::zip::detail::kWholeEntryLimit);

// Content that deflates to about half its size.
Bytes content(std::size_t size)
{
    return pseudoRandomBytes(size, 23, 40);
}

BuiltEntry largeEntry(std::size_t size)
{
    return withDate(withMode(deflatedEntry(kName, content(size)), 0100751), 2021, 6, 5, 4, 3, 2);
}

// What one extraction of the entry left: its result, its reason, and the
// folder's files with the entry's bytes, mode and date.
struct Extracted {
    bool ok = false;
    ErrorCode code = ErrorCode::None;
    std::vector<std::string> tree;
    Bytes bytes;
    mode_t mode = 0;
    std::time_t date = 0;
};

bool operator==(const Extracted& a, const Extracted& b)
{
    return a.ok == b.ok && a.code == b.code && a.tree == b.tree && a.bytes == b.bytes && a.mode == b.mode &&
           a.date == b.date;
}

void PrintTo(const Extracted& e, std::ostream* out)
{
    *out << (e.ok ? "true" : "false") << " code " << static_cast<int>(e.code) << ", " << e.tree.size()
         << " paths, " << e.bytes.size() << " bytes, mode " << std::oct << e.mode << std::dec << ", date "
         << e.date;
}

enum class Path { kMapped, kStreamed };

// Extracts the entry into folder (made first, holding previous at the
// entry's name when it is not empty); streamed, in a child whose
// fallocate is refused, which leaves the mapped path nothing to reserve.
Extracted extractInto(const std::string& archive, const std::string& folder, Path path,
                      const Bytes& previous = Bytes())
{
    makeFolders(folder);
    if (!previous.empty()) {
        writeFile(folder + "/" + kName, previous);
        setFileTime(folder + "/" + kName, localTime(2020, 1, 2, 3, 4, 6));
    }
    const auto extract = [&](Extracted* got) {
        UnZipper reader(U(archive), U(folder));
        got->ok = reader.ExtractFile(U(kName));
        got->code = reader.LastError().code;
    };
    Extracted got;
    if (path == Path::kMapped) {
        extract(&got);
    } else {
        // The result and the code, through the child's exit status.
        constexpr int kSucceeded = 0x80;
        const int status = runInChild(ChildLimits(), [&] {
            if (!refuseFallocate())
                return 0xFF;
            Extracted inChild;
            extract(&inChild);
            return (inChild.ok ? kSucceeded : 0) | static_cast<int>(inChild.code);
        });
        EXPECT_TRUE(status >= 0 && status != 0xFF) << "the streaming child failed: " << status;
        got.ok = (status & kSucceeded) != 0;
        got.code = static_cast<ErrorCode>(status & ~kSucceeded);
    }
    got.tree = listTree(folder);
    const std::string file = folder + "/" + kName;
    if (exists(file)) {
        got.bytes = readFile(file);
        got.mode = permissionBits(file);
        // A file a failure leaves at a free name is dated when written.
        if (got.ok || !previous.empty())
            got.date = modificationTime(file);
    }
    return got;
}

// Sizes just past the limit and well past it, neither a whole number of
// pages nor of deflate's windows.
struct SizeCase {
    const char* name;
    std::size_t size;
};

void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class MappedRoundTrip : public ::testing::TestWithParam<SizeCase> {};

TEST_P(MappedRoundTrip, GivesWhatStreamingGives)
{
    if (underValgrind())
        GTEST_SKIP() << "megabytes of deflate: the sanitizer build runs this";
    TempDir dir;
    const BuiltEntry entry = largeEntry(GetParam().size);
    writeFile(dir / "a.zip", buildZip({entry}));
    const Extracted mapped = extractInto(dir / "a.zip", dir / "mapped", Path::kMapped);
    const Extracted streamed = extractInto(dir / "a.zip", dir / "streamed", Path::kStreamed);
    EXPECT_TRUE(mapped.ok);
    EXPECT_EQ(mapped.code, ErrorCode::None);
    EXPECT_TRUE(mapped.bytes == content(GetParam().size));
    EXPECT_EQ(mapped.mode, 0751u);
    EXPECT_EQ(mapped.date, localTime(2021, 6, 5, 4, 3, 2));
    EXPECT_EQ(mapped, streamed);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MappedRoundTrip,
                         ::testing::Values(SizeCase{"one_byte_past_the_limit", kLimit + 1},
                                           SizeCase{"megabytes_past_the_limit", kLimit + (5 << 20) + 3}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

// Every way the entry can disagree with its records: the mapped path must
// give it up and leave the entry to streaming, which then decides.
struct Damage {
    const char* name;
    std::function<void(BuiltEntry*)> change;
    bool fileThere = false;  // a file at the entry's name before
};

void PrintTo(const Damage& d, std::ostream* out)
{
    *out << d.name;
}

void cutShort(BuiltEntry* entry)
{
    entry->data.resize(entry->data.size() / 2);
    entry->compressedSize = static_cast<std::uint32_t>(entry->data.size());
}

const Damage kDamages[] = {
    {"wrong_crc", [](BuiltEntry* e) { e->crc ^= 0x80; }},
    {"wrong_crc_over_a_file", [](BuiltEntry* e) { e->crc ^= 0x80; }, true},
    {"byte_flipped_in_the_data", [](BuiltEntry* e) { e->data[e->data.size() / 3] ^= 0x10; }},
    {"stored_size_one_too_small", [](BuiltEntry* e) { e->uncompressedSize -= 1; }},
    {"stored_size_one_too_large", [](BuiltEntry* e) { e->uncompressedSize += 1; }},
    {"stored_size_one_too_large_over_a_file", [](BuiltEntry* e) { e->uncompressedSize += 1; }, true},
    {"compressed_data_cut_short", cutShort},
    {"compressed_data_cut_short_over_a_file", cutShort, true},
    {"compressed_size_too_small", [](BuiltEntry* e) { e->compressedSize -= 100; }},
    {"encrypted", [](BuiltEntry* e) { e->flags |= 1; }},
    {"data_descriptor_after_the_data",
     [](BuiltEntry* e) {
         e->flags |= 8;
         e->dataDescriptor = true;
     }},
};

class MappedDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(MappedDamage, EndsAsStreamingEnds)
{
    if (underValgrind())
        GTEST_SKIP() << "megabytes of deflate: the sanitizer build runs this";
    TempDir dir;
    BuiltEntry entry = largeEntry(kLimit + 1);
    GetParam().change(&entry);
    writeFile(dir / "a.zip", buildZip({entry}));
    const Bytes previous = GetParam().fileThere ? textBytes("the file there before") : Bytes();
    const Extracted mapped = extractInto(dir / "a.zip", dir / "mapped", Path::kMapped, previous);
    const Extracted streamed = extractInto(dir / "a.zip", dir / "streamed", Path::kStreamed, previous);
    EXPECT_EQ(mapped, streamed);
    if (!mapped.ok && !previous.empty()) {
        EXPECT_TRUE(mapped.bytes == previous);
        EXPECT_EQ(mapped.tree, std::vector<std::string>{kName});
    }
}

INSTANTIATE_TEST_SUITE_P(Damages, MappedDamage, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return info.param.name; });

// A disk that cannot hold the entry (a file-size limit, SIGXFSZ ignored):
// the space is reserved before any data is written, so the call fails with
// DiskFull and leaves nothing, not even the part that would have fitted,
// and a file that was at the name stays as it was.
struct FullDiskCase {
    const char* name;
    std::uint64_t fileSizeLimit;
    bool fileThere;
};

void PrintTo(const FullDiskCase& c, std::ostream* out)
{
    *out << c.name;
}

class MappedFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(MappedFullDisk, FailsBeforeWritingAndLeavesNothing)
{
    if (underValgrind())
        GTEST_SKIP() << "megabytes of deflate: the sanitizer build runs this";
    TempDir dir;
    writeFile(dir / "a.zip", buildZip({largeEntry(kLimit + 1)}));
    makeFolders(dir / "out");
    const Bytes previous = textBytes("the file there before");
    if (GetParam().fileThere)
        writeFile(dir / "out/" + kName, previous);
    const std::vector<std::string> before = listTree(dir / "out");

    ChildLimits limits;
    limits.fileSizeLimit = GetParam().fileSizeLimit;
    const int result = runInChild(limits, [&] {
        UnZipper reader(U(dir / "a.zip"), U(dir / "out"));
        if (reader.ExtractFile(U(kName)))
            return 100;
        return static_cast<int>(reader.LastError().code);
    });
    EXPECT_EQ(result, static_cast<int>(ErrorCode::DiskFull));
    EXPECT_EQ(listTree(dir / "out"), before);
    if (GetParam().fileThere) {
        EXPECT_TRUE(readFile(dir / "out/" + kName) == previous);
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, MappedFullDisk,
                         ::testing::Values(FullDiskCase{"room_for_a_megabyte", 1 << 20, false},
                                           FullDiskCase{"one_byte_short", kLimit, false},
                                           FullDiskCase{"one_byte_short_over_a_file", kLimit, true}),
                         [](const ::testing::TestParamInfo<FullDiskCase>& info) { return info.param.name; });

// Extract and UnZip, with their own loop over the entries, take the same
// path: a small entry before the large one and one after it come out too.
TEST(MappedExtraction, UnZipExtractsTheEntriesAround)
{
    if (underValgrind())
        GTEST_SKIP() << "megabytes of deflate: the sanitizer build runs this";
    TempDir dir;
    writeFile(dir / "a.zip",
              buildZip({deflatedEntry("before.txt", textBytes("before")), largeEntry(kLimit + 7),
                        deflatedEntry("after.txt", textBytes("after"))}));
    EXPECT_EQ(UnZipper::UnZip(U(dir / "a.zip"), U(dir / "out")), 3);
    EXPECT_TRUE(readFile(dir / "out/before.txt") == textBytes("before"));
    EXPECT_TRUE(readFile(dir / "out/" + kName) == content(kLimit + 7));
    EXPECT_TRUE(readFile(dir / "out/after.txt") == textBytes("after"));
}

// An archive from an independent writer: Info-ZIP's zip.
TEST(MappedExtraction, ReadsWhatInfoZipWrote)
{
    if (underValgrind())
        GTEST_SKIP() << "megabytes of deflate: the sanitizer build runs this";
    if (!haveProgram("zip"))
        GTEST_SKIP() << "Info-ZIP zip is not installed";
    TempDir dir;
    const Bytes data = content(kLimit + 12345);
    makeFolders(dir / "in");
    writeFile(dir / "in/" + kName, data);
    ASSERT_EQ(runCommand("cd " + shellQuote(dir / "in") + " && zip -q -6 ../a.zip " + kName), 0);
    const Extracted mapped = extractInto(dir / "a.zip", dir / "mapped", Path::kMapped);
    const Extracted streamed = extractInto(dir / "a.zip", dir / "streamed", Path::kStreamed);
    EXPECT_TRUE(mapped.ok);
    EXPECT_TRUE(mapped.bytes == data);
    EXPECT_EQ(mapped, streamed);
}

}  // namespace
