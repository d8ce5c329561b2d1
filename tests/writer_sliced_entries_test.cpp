// Entries past the whole-entry limit (8 MiB) are deflated in 1 MiB slices,
// on worker threads when the process may run on several cores, and joined
// into one deflate stream. The stream must inflate with zlib, Python's
// zipfile and Info-ZIP's unzip to the data, with the CRC-32 of the whole;
// be the same bytes with one core, two and all; stay within 0.5% of one
// zlib stream at the same level; and keep the writer's promises: headers
// as minizip writes them, a cancel or a full disk leaves the archive as it
// was, a file that keeps changing is taken back.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include <zip/zip.h>

#include "minizip_floor.h"
#include "support/changing_file.h"
#include "support/child_process.h"
#include "support/shadow_memory.h"
#include "support/test_support.h"

using namespace kestova_test;
using orvel::zip::ErrorCode;
using orvel::zip::Progress;
using orvel::zip::Zipper;

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kWholeEntryLimit = 8 * kMiB;
constexpr std::size_t kSliceSize = kMiB;

// Letters in runs and repeats: compresses about three to one, as text does.
Bytes compressibleBytes(std::size_t count, std::uint32_t seed)
{
    Bytes data = pseudoRandomBytes(count, seed, 4);
    for (std::size_t i = 0; i < count; ++i)
        data[i] = static_cast<unsigned char>('a' + data[i] + (i / 5000) % 7);
    return data;
}

// One raw deflate stream of data made by zlib in one go, as minizip makes it.
Bytes oneZlibStream(const Bytes& data, int level)
{
    z_stream stream = {};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&stream, data.size()));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Where the stream's deflate blocks end, in bytes of inflated data.
std::vector<std::uint64_t> blockEnds(const Bytes& deflated)
{
    std::vector<std::uint64_t> ends;
    z_stream stream = {};
    EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
    stream.next_in = const_cast<Bytef*>(deflated.data());
    stream.avail_in = static_cast<uInt>(deflated.size());
    unsigned char window[65536];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = window;
        stream.avail_out = sizeof window;
        result = inflate(&stream, Z_BLOCK);
        // Bit 7: inflate stopped at the end of a block.
        if ((stream.data_type & 128) != 0 && (stream.data_type & 64) == 0)
            ends.push_back(stream.total_out);
    }
    EXPECT_EQ(result, Z_STREAM_END);
    inflateEnd(&stream);
    return ends;
}

// Runs body in a child allowed onto cores cores (0: all of them).
int onCores(unsigned cores, const std::function<int()>& body)
{
    return runInChild(ChildLimits(), [&] {
        if (cores > 0) {
            cpu_set_t allowed;
            CPU_ZERO(&allowed);
            if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
                return 200;
            cpu_set_t chosen;
            CPU_ZERO(&chosen);
            unsigned taken = 0;
            for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
                if (CPU_ISSET(cpu, &allowed)) {
                    CPU_SET(cpu, &chosen);
                    ++taken;
                }
            }
            if (taken < cores || ::sched_setaffinity(0, sizeof chosen, &chosen) != 0)
                return 201;
        }
        return body();
    });
}

// Judges from outside: Python's zipfile reads every entry and checks its
// CRC-32, and Info-ZIP's unzip tests the archive.
void expectOthersRead(const std::string& archive)
{
    EXPECT_EQ(
        runCommand(python() + " -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() " +
                   "is not None)' " + shellQuote(archive)),
        0);
    if (haveProgram("unzip")) {
        EXPECT_EQ(runCommand("unzip -tqq " + shellQuote(archive)), 0);
    }
}

enum class From { File, Buffer, Tree };

struct RoundTrip {
    const char* name;
    std::size_t size;
    From from;
    Zipper::ZipCompression compression;
};

void PrintTo(const RoundTrip& row, std::ostream* out)
{
    *out << row.name;
}

const RoundTrip kRoundTrips[] = {
    {"file_just_past_the_limit", kWholeEntryLimit + 1, From::File, Zipper::DefaultCompression},
    {"buffer_just_past_the_limit", kWholeEntryLimit + 1, From::Buffer, Zipper::FastCompression},
    {"file_of_part_of_a_slice_more", 9 * kSliceSize + 12345, From::File, Zipper::FastCompression},
    {"buffer_of_whole_slices", 12 * kSliceSize, From::Buffer, Zipper::FastCompression},
    {"tree_file_of_part_of_a_slice_more", 9 * kSliceSize + 777, From::Tree, Zipper::DefaultCompression},
    {"large_buffer", 40 * kSliceSize + 3, From::Buffer, Zipper::FastCompression},
    {"buffer_at_best", 9 * kSliceSize + 99, From::Buffer, Zipper::BestCompression},
};

// Writes the row's data to an archive in dir, as the row says.
bool writeRow(const TempDir& dir, const RoundTrip& row, const Bytes& data, const std::string& archive)
{
    Zipper zipper(U(archive), U(dir / "tree"), false);
    bool added = zipper.AddBufferToZip(U("before"), textBytes("before"), Zipper::DefaultCompression);
    switch (row.from) {
        case From::File:
            added = added && zipper.AddFileToZip(U(dir / "tree/data.bin"), true);
            break;
        case From::Tree:
            added = added && zipper.AddFileorFolderToZip(U(dir / "tree"), true);
            break;
        case From::Buffer:
            added = added && zipper.AddBufferToZip(U("data.bin"), data, row.compression);
            break;
    }
    added = added && zipper.AddBufferToZip(U("after"), textBytes("after"), Zipper::DefaultCompression);
    return zipper.CloseZip() && added;
}

class SlicedRoundTrip : public ::testing::TestWithParam<RoundTrip> {
protected:
    TempDir dir;
};

TEST_P(SlicedRoundTrip, InflatesToTheDataWithOneCrcAndTheSameBytesOnAnyNumberOfCores)
{
    if (underValgrind())
        GTEST_SKIP() << "megabytes deflated take minutes under valgrind; the sanitizer build runs this";
    const RoundTrip& row = GetParam();
    const Bytes data = compressibleBytes(row.size, 11);
    makeFolders(dir / "tree");
    if (row.from != From::Buffer)
        writeFile(dir / "tree/data.bin", data);
    // Files are added at the default level.
    const std::string allCores = dir / "all.zip";
    ASSERT_EQ(onCores(0, [&] { return writeRow(dir, row, data, allCores) ? 0 : 1; }), 0);

    const ZipArchiveRecord record = parseZip(readFile(allCores));
    ASSERT_TRUE(record.ok) << record.error;
    ASSERT_EQ(record.entries.size(), 3u);
    const ZipEntryRecord& entry = record.entries[1];
    EXPECT_EQ(entry.method, 8);
    EXPECT_EQ(entry.uncompressedSize, row.size);
    EXPECT_EQ(entry.crc, crcOf(data));
    EXPECT_EQ(entry.localCrc, entry.crc);
    EXPECT_TRUE(inflateEntry(entry) == data) << "zlib inflates the joined slices to other bytes";
    // A slice ends at every MiB: the stream really is made of slices.
    const std::vector<std::uint64_t> ends = blockEnds(entry.data);
    for (std::uint64_t at = kSliceSize; at < row.size; at += kSliceSize)
        EXPECT_TRUE(std::find(ends.begin(), ends.end(), at) != ends.end()) << "no block ends at " << at;
    expectOthersRead(allCores);

    for (const unsigned cores : {1u, 2u}) {
        SCOPED_TRACE(cores);
        const std::string pinned = dir / ("cores" + std::to_string(cores) + ".zip");
        ASSERT_EQ(onCores(cores, [&] { return writeRow(dir, row, data, pinned) ? 0 : 1; }), 0);
        EXPECT_TRUE(readFile(pinned) == readFile(allCores)) << "the bytes depend on the workers";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SlicedRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });

// Zeros deflate fast enough for valgrind to watch the slices' threads, the
// joining and the one CRC-32 at work.
TEST(SlicedZeros, JustPastTheLimitInflateToTheData)
{
    TempDir dir;
    const Bytes data(kWholeEntryLimit + 1, 0);
    const std::string archive = dir / "zeros.zip";
    {
        Zipper zipper(U(archive), U(""), false);
        ASSERT_TRUE(zipper.AddBufferToZip(U("zeros"), data, Zipper::FastCompression));
        ASSERT_TRUE(zipper.CloseZip());
    }
    const ZipArchiveRecord record = parseZip(readFile(archive));
    ASSERT_TRUE(record.ok) << record.error;
    const ZipEntryRecord& entry = record.entries.at(0);
    EXPECT_EQ(entry.crc, crcOf(data));
    EXPECT_TRUE(inflateEntry(entry) == data);
    const std::vector<std::uint64_t> ends = blockEnds(entry.data);
    EXPECT_TRUE(std::find(ends.begin(), ends.end(), kWholeEntryLimit) != ends.end()) << "not in slices";
}

#if !defined(KESTOVA_TEST_SHADOW_MEMORY)
// Without memory for the slices the entry is deflated as one zlib stream,
// as entries past the limit were before slices: the child's address space
// is capped a few MB above what it uses, less than six slices take.
TEST(SlicedOutOfMemory, FallsBackToOneZlibStream)
{
    if (underValgrind())
        GTEST_SKIP() << "no address-space limit under valgrind";
    TempDir dir;
    const Bytes data = compressibleBytes(kWholeEntryLimit + 4096, 9);
    const std::string archive = dir / "capped.zip";
    const int result = runInChild(ChildLimits(), [&] {
        Zipper zipper(U(archive), U(""), false);
        if (!zipper.AddBufferToZip(U("before"), textBytes("before"), Zipper::FastCompression))
            return 10;
        if (!capAddressSpaceAbove(std::uint64_t{4} << 20))
            return 12;
        try {
            const bool added = zipper.AddBufferToZip(U("data"), data, Zipper::FastCompression);
            return added && zipper.CloseZip() ? 0 : 13;
        } catch (...) {
            return 14;
        }
    });
    ASSERT_EQ(result, 0);
    const ZipArchiveRecord record = parseZip(readFile(archive));
    ASSERT_TRUE(record.ok) << record.error;
    const ZipEntryRecord& entry = record.entries.at(1);
    EXPECT_EQ(entry.crc, crcOf(data));
    EXPECT_TRUE(entry.data == oneZlibStream(data, 1)) << "not zlib's one stream";
}
#endif  // !KESTOVA_TEST_SHADOW_MEMORY

struct Level {
    const char* name;
    Zipper::ZipCompression compression;
    int zlibLevel;
};

void PrintTo(const Level& row, std::ostream* out)
{
    *out << row.name;
}

class SlicedSize : public ::testing::TestWithParam<Level> {};

TEST_P(SlicedSize, IsWithinHalfAPercentOfOneZlibStream)
{
    if (underValgrind())
        GTEST_SKIP() << "megabytes deflated take minutes under valgrind; the sanitizer build runs this";
    TempDir dir;
    const Bytes data = compressibleBytes(10 * kSliceSize + 4321, 5);
    const std::string archive = dir / "sized.zip";
    {
        Zipper zipper(U(archive), U(""), false);
        ASSERT_TRUE(zipper.AddBufferToZip(U("data"), data, GetParam().compression));
        ASSERT_TRUE(zipper.CloseZip());
    }
    const ZipArchiveRecord record = parseZip(readFile(archive));
    ASSERT_TRUE(record.ok) << record.error;
    const std::size_t ours = record.entries.at(0).data.size();
    const std::size_t zlib = oneZlibStream(data, GetParam().zlibLevel).size();
    EXPECT_LE(ours, zlib + zlib / 200) << "zlib's one stream: " << zlib;
    EXPECT_TRUE(inflateEntry(record.entries.at(0)) == data);
}

INSTANTIATE_TEST_SUITE_P(Levels, SlicedSize,
                         ::testing::Values(Level{"fast", Zipper::FastCompression, 1},
                                           Level{"default", Zipper::DefaultCompression,
                                                 Z_DEFAULT_COMPRESSION},
                                           Level{"best", Zipper::BestCompression, 9}),
                         [](const ::testing::TestParamInfo<Level>& info) { return info.param.name; });

// On repetitive data the deflated stream is a small fraction of the data,
// so a few bytes more per slice, or another way of finding matches, shows
// as a large share of it: the bound there is a share of zlib's stream plus
// a share of the data, as zip.h states it (measured by bench's
// kestova_size_bench).
struct Repetitive {
    const char* name;
    Bytes (*make)(std::size_t count);
};

void PrintTo(const Repetitive& row, std::ostream* out)
{
    *out << row.name;
}

Bytes oneLogLine(std::size_t count)
{
    const std::string line = "2027-01-05 02:03:04.517 INFO  [worker-3] request GET /api/v1/items handled\n";
    Bytes data(count);
    for (std::size_t i = 0; i < count; ++i)
        data[i] = static_cast<unsigned char>(line[i % line.size()]);
    return data;
}

// Lines of 50 bytes of "ab": at FastCompression its slices are the furthest
// from zlib's one stream of the lines measured.
Bytes abLines(std::size_t count)
{
    Bytes data(count);
    for (std::size_t i = 0; i < count; ++i)
        data[i] = static_cast<unsigned char>(i % 51 == 50 ? '\n' : "ab"[i % 51 % 2]);
    return data;
}

Bytes zeroBytes(std::size_t count)
{
    return Bytes(count, 0);
}

class RepetitiveSize : public ::testing::TestWithParam<std::tuple<Repetitive, Level, bool>> {};

TEST_P(RepetitiveSize, StaysWithinTheStatedBound)
{
    if (underValgrind())
        GTEST_SKIP() << "megabytes deflated take minutes under valgrind; the sanitizer build runs this";
    const Repetitive& kind = std::get<0>(GetParam());
    const Level& level = std::get<1>(GetParam());
    const bool sliced = std::get<2>(GetParam());
    const std::size_t mebibytes = sliced ? 12 : 8;
    const Bytes data = kind.make(mebibytes * kMiB);
    TempDir dir;
    const std::string archive = dir / "sized.zip";
    {
        Zipper zipper(U(archive), U(""), false);
        ASSERT_TRUE(zipper.AddBufferToZip(U("data"), data, level.compression));
        ASSERT_TRUE(zipper.CloseZip());
    }
    const ZipArchiveRecord record = parseZip(readFile(archive));
    ASSERT_TRUE(record.ok) << record.error;
    const std::size_t ours = record.entries.at(0).data.size();
    const std::size_t zlib = oneZlibStream(data, level.zlibLevel).size();
    // zip.h: 0.5% of zlib's stream more, and 1% of the data.
    EXPECT_LE(ours, zlib + zlib / 200 + data.size() / 100) << "zlib's one stream: " << zlib;
    EXPECT_TRUE(inflateEntry(record.entries.at(0)) == data);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RepetitiveSize,
    ::testing::Combine(::testing::Values(Repetitive{"log_line", oneLogLine}, Repetitive{"ab_lines", abLines},
                                         Repetitive{"zeros", zeroBytes}),
                       ::testing::Values(Level{"fast", Zipper::FastCompression, 1},
                                         Level{"default", Zipper::DefaultCompression, Z_DEFAULT_COMPRESSION},
                                         Level{"best", Zipper::BestCompression, 9}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Repetitive, Level, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name +
               (std::get<2>(info.param) ? "_sliced" : "_whole");
    });

// zlib marks an entry as text by the first block it emits, which on runs of
// one letter covers megabytes, past the first slices: the header must
// still say what minizip's says.
struct TextCase {
    const char* name;
    std::size_t zeroAt;  // where one zero byte goes; past the end for none
};

void PrintTo(const TextCase& row, std::ostream* out)
{
    *out << row.name;
}

class SlicedTextAttribute : public ::testing::TestWithParam<TextCase> {};

TEST_P(SlicedTextAttribute, IsMinizipsWhereTheFirstBlockReachesPastSlices)
{
    if (underValgrind())
        GTEST_SKIP() << "megabytes deflated take minutes under valgrind; the sanitizer build runs this";
    TempDir dir;
    Bytes data(9 * kSliceSize, 'y');
    if (GetParam().zeroAt < data.size())
        data[GetParam().zeroAt] = 0;
    std::vector<kestova_bench::FloorBuffer> entries;
    for (const int level : {1, 9, Z_DEFAULT_COMPRESSION})
        entries.push_back({"data" + std::to_string(level), data, level});
    const std::string ours = dir / "ours.zip";
    {
        Zipper zipper(U(ours), U(""), false);
        ASSERT_TRUE(zipper.AddBufferToZip(U("data1"), data, Zipper::FastCompression));
        ASSERT_TRUE(zipper.AddBufferToZip(U("data9"), data, Zipper::BestCompression));
        ASSERT_TRUE(zipper.AddBufferToZip(U("data-1"), data, Zipper::DefaultCompression));
        ASSERT_TRUE(zipper.CloseZip());
    }
    const std::string floor = dir / "floor.zip";
    ASSERT_TRUE(kestova_bench::floorZipBuffers(entries, floor));
    const ZipArchiveRecord a = parseZip(readFile(ours));
    const ZipArchiveRecord b = parseZip(readFile(floor));
    ASSERT_TRUE(a.ok && b.ok);
    ASSERT_EQ(a.entries.size(), b.entries.size());
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        SCOPED_TRACE(a.entries[i].name);
        EXPECT_EQ(a.entries[i].internalAttributes, b.entries[i].internalAttributes);
        EXPECT_EQ(a.entries[i].flags, b.entries[i].flags);
        EXPECT_EQ(a.entries[i].crc, b.entries[i].crc);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SlicedTextAttribute,
                         ::testing::Values(TextCase{"zero_in_the_first_slice", 100000},
                                           TextCase{"zero_in_the_third_slice", 2 * kSliceSize + 5},
                                           TextCase{"zero_past_the_first_block", 5 * kSliceSize},
                                           TextCase{"no_zero", ~std::size_t{0}}),
                         [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// A small archive the failing adds start from, and must leave as it is.
std::string writeStart(const TempDir& dir)
{
    const std::string start = dir / "start.zip";
    Zipper zipper(U(start), U(""), false);
    EXPECT_TRUE(zipper.AddBufferToZip(U("old"), textBytes("old entry"), Zipper::DefaultCompression));
    EXPECT_TRUE(zipper.CloseZip());
    return start;
}

// How an add of a large entry fails.
struct Failure {
    const char* name;
    ChildLimits limits;
    From from;
    bool cancelMidway;
    ErrorCode code;
};

void PrintTo(const Failure& row, std::ostream* out)
{
    *out << row.name;
}

ChildLimits fileSizeLimit(std::uint64_t bytes)
{
    ChildLimits limits;
    limits.fileSizeLimit = bytes;
    return limits;
}

const Failure kFailures[] = {
    {"file_cancelled_midway", ChildLimits(), From::File, true, ErrorCode::Cancelled},
    {"buffer_cancelled_midway", ChildLimits(), From::Buffer, true, ErrorCode::Cancelled},
    {"file_on_a_full_disk", fileSizeLimit(3 * kMiB), From::File, false, ErrorCode::DiskFull},
    {"buffer_on_a_full_disk", fileSizeLimit(3 * kMiB), From::Buffer, false, ErrorCode::DiskFull},
};

class SlicedFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(SlicedFailure, LeavesTheArchiveAsItWas)
{
    if (underValgrind())
        GTEST_SKIP() << "megabytes deflated take minutes under valgrind; the sanitizer build runs this";
    const Failure& row = GetParam();
    TempDir dir;
    const std::string start = writeStart(dir);
    const Bytes before = readFile(start);
    // Incompressible, so that the archive grows past the limit mid-entry.
    const Bytes data = pseudoRandomBytes(20 * kSliceSize + 5, 3);
    writeFile(dir / "data.bin", data);
    for (const unsigned cores : {1u, 0u}) {
        SCOPED_TRACE(cores);
        writeFile(start, before);
        const int result = runInChild(row.limits, [&] {
            if (cores == 1) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(sched_getcpu(), &one);
                if (::sched_setaffinity(0, sizeof one, &one) != 0)
                    return 10;
            }
            Zipper zipper(U(start), U(""), true);
            std::uint64_t reportsAfterCancel = 0;
            bool cancelled = false;
            zipper.SetProgressCallback([&](const Progress& progress) {
                if (cancelled)
                    ++reportsAfterCancel;
                cancelled = cancelled || (row.cancelMidway && progress.bytesDone > data.size() / 2);
                return !cancelled;
            });
            const bool added = row.from == From::File
                                   ? zipper.AddFileToZip(U(dir / "data.bin"), false)
                                   : zipper.AddBufferToZip(U("data.bin"), data, Zipper::DefaultCompression);
            if (added)
                return 11;
            if (zipper.LastError().code != row.code)
                return 12;
            if (reportsAfterCancel != 0)
                return 13;
            // On a full disk too the entry is taken back, and the close
            // keeps the entries before it.
            return zipper.CloseZip() ? 0 : 14;
        });
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(readFile(start) == before) << "the failed entry left a trace";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SlicedFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<Failure>& info) { return info.param.name; });

TEST(SlicedChangingFile, IsTakenBackAfterItsSecondReading)
{
    if (underValgrind())
        GTEST_SKIP() << "megabytes deflated take minutes under valgrind; the sanitizer build runs this";
    TempDir dir;
    const std::string start = writeStart(dir);
    const Bytes before = readFile(start);
    const std::string path = dir / "changing.bin";
    writeFile(path, compressibleBytes(12 * kSliceSize, 8));
    Zipper zipper(U(start), U(""), true);
    {
        const KeepsChanging changing(path);
        EXPECT_FALSE(zipper.AddFileToZip(U(path), false));
    }
    EXPECT_EQ(zipper.LastError().code, ErrorCode::FileChanged);
    ASSERT_TRUE(zipper.CloseZip());
    EXPECT_TRUE(readFile(start) == before) << "the changing file left a trace";
}

}  // namespace
