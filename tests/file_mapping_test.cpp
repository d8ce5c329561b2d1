// The parts under the mapped inflate: mappings that refuse a range past the
// end of their file (touching it would fault), copies of the input that
// are whole or nothing, space reserved before a write (a full disk told at
// once), and the inflate itself, which leaves its output empty whenever it
// gives the entry up, so that streaming starts from a clean file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <zip/format/whole_entry.h>
#include <zip/gzip/mapped_member.h>
#include <zip/io/descriptor.h>
#include <zip/io/file_copy.h>
#include <zip/io/file_mapping.h>
#include <zip/io/file_space.h>
#include <zip/io/libdeflate_codec.h>
#include <zip/io/pages_ahead.h>
#include <zip/read/mapped_inflate.h>

#include "support/child_process.h"
#include "support/test_support.h"
#include "support/zlib_control.h"

using namespace kestova_test;
using orvel::zip::detail::Decompressor;
using orvel::zip::detail::Descriptor;
using orvel::zip::detail::EntryRecord;
using orvel::zip::detail::FileCopy;
using orvel::zip::detail::FileMapping;
using orvel::zip::detail::MappedOutcome;
using orvel::zip::detail::PagesAhead;
using orvel::zip::detail::SpaceReservation;

namespace {

// A failed fstat gives UINT64_MAX rather than 0, so a caller that expects an empty file fails its
// check instead of passing on a descriptor that could not be queried.
std::uint64_t sizeOf(int descriptor)
{
    struct stat status;
    return ::fstat(descriptor, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : UINT64_MAX;
}

// One range asked of a file of kFileSize bytes. It should map only when count is not zero and
// offset plus count, taken without wrapping, stays within the file.
struct RangeCase {
    const char* name;
    std::uint64_t offset;
    std::uint64_t count;
    bool maps;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const RangeCase& c, std::ostream* out)
{
    *out << c.name;
}

// Not a multiple of the page size. With 4096-byte pages the file ends 1808 bytes into its third
// page, so a range ending at 10001 still lies in a page that exists, and only a check against the
// file's size can refuse it.
constexpr std::uint64_t kFileSize = 10000;

class MappingRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(MappingRange, MapsOnlyWhatTheFileHolds)
{
    TempDir dir;
    const Bytes data = pseudoRandomBytes(kFileSize, 3);
    writeFile(dir / "f", data);
    const Descriptor file(::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file);
    FileMapping mapping;
    // An ASSERT, because the branches below read the mapping on the strength of this result.
    ASSERT_EQ(mapping.mapForReading(file.get(), GetParam().offset, GetParam().count), GetParam().maps);
    if (GetParam().maps) {
        // The size is the count asked for, not a length rounded to pages. It is checked first
        // because the comparison below uses it as its length.
        ASSERT_EQ(mapping.size(), GetParam().count);
        // mmap takes only offsets that are multiples of the page size, yet data() must point at
        // the byte asked for. For offset 4097 with 4096-byte pages, that is one byte into the
        // second page.
        EXPECT_EQ(std::memcmp(mapping.data(), data.data() + GetParam().offset, mapping.size()), 0);
    } else {
        EXPECT_FALSE(mapping);
    }
}

// The edges are exact: 9999 + 1 = 10000 still maps, 5000 + 5001 = 10001 does not. In the wrapping
// case the 64-bit sum of offset and count comes to 4, which would pass a plain comparison of the
// sum with the file size.
INSTANTIATE_TEST_SUITE_P(Ranges, MappingRange,
                         ::testing::Values(RangeCase{"whole_file", 0, kFileSize, true},
                                           RangeCase{"off_a_page_boundary", 4097, 5000, true},
                                           RangeCase{"to_the_last_byte", 9999, 1, true},
                                           RangeCase{"one_byte_past_the_end", 5000, 5001, false},
                                           RangeCase{"past_the_end", 20000, 10, false},
                                           RangeCase{"nothing", 0, 0, false},
                                           RangeCase{"wrapping", UINT64_MAX - 5, 10, false}),
                         [](const ::testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

// Each move must leave its source empty. If both objects still held the range, both destructors
// would unmap it, and the second could hit memory mapped there since.
TEST(FileMapping, MovesAndUnmapsOnce)
{
    TempDir dir;
    writeFile(dir / "f", pseudoRandomBytes(100, 1));
    const Descriptor file(::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
    FileMapping first;
    ASSERT_TRUE(first.mapForReading(file.get(), 10, 20));
    FileMapping second(std::move(first));
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    // Assigning into the object that was moved from shows that it can take a mapping again.
    first = std::move(second);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
}

// A copy of a part of a file, read in shares on workers when it is large:
// all of it, or a failure with errno 0 for a file that ends first (one cut
// short since its size was taken), never a part.
struct CopyCase {
    const char* name;
    std::size_t fileSize;
    std::uint64_t offset;
    std::size_t count;
    FileCopy::Result result;
};

void PrintTo(const CopyCase& c, std::ostream* out)
{
    *out << c.name;
}

// 21 MiB and 7 bytes, 22020103 in all. It is no whole number of pages, so a copy that rounded its
// length would show at the tail.
constexpr std::size_t kLargeCopy = (std::size_t{21} << 20) + 7;

class CopyRange : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyRange, HoldsAllOfItOrNothing)
{
    TempDir dir;
    const Bytes data = pseudoRandomBytes(GetParam().fileSize, 5);
    writeFile(dir / "f", data);
    const Descriptor file(::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file);
    FileCopy copy;
    // Set to a nonzero value first, so that the 0 expected after a failure must have been put
    // there by read() and is not left over from before.
    errno = EINVAL;
    ASSERT_EQ(copy.read(file.get(), GetParam().offset, GetParam().count, 3), GetParam().result);
    if (GetParam().result == FileCopy::Result::kRead) {
        ASSERT_EQ(copy.size(), GetParam().count);
        EXPECT_TRUE(std::equal(copy.data(), copy.data() + copy.size(), data.begin() + GetParam().offset));
    } else {
        EXPECT_EQ(errno, 0) << "a file that ended first is no read error";
        // Holds also when the file ran out only in the last share: the bytes that could be read
        // are not offered as a shorter copy.
        EXPECT_EQ(copy.size(), 0u);
    }
}

// The last case lacks a single byte, so only the read that reaches the end of the range can notice
// it. The first-share case has 1 MiB of file for a copy of over 21 MiB, so the file ends early in
// the range.
INSTANTIATE_TEST_SUITE_P(
    Ranges, CopyRange,
    ::testing::Values(CopyCase{"small_part", 10000, 4097, 5000, FileCopy::Result::kRead},
                      CopyCase{"large_in_shares", kLargeCopy, 3, kLargeCopy - 3, FileCopy::Result::kRead},
                      CopyCase{"one_byte_past_the_end", 10000, 5000, 5001, FileCopy::Result::kFailed},
                      CopyCase{"large_past_the_end_in_the_first_share", std::size_t{1} << 20, 0, kLargeCopy,
                               FileCopy::Result::kFailed},
                      CopyCase{"large_past_the_end_in_the_last_share", kLargeCopy - 1, 0, kLargeCopy,
                               FileCopy::Result::kFailed}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return info.param.name; });

// At the file-size limit a reservation fails at once, as a full disk would.
TEST(ReserveSpace, TellsAFullDiskAtOnce)
{
    TempDir dir;
    ChildLimits limits;
    limits.fileSizeLimit = 4096;
    // The limit holds for a whole process, so the reservation runs in a child and the other tests
    // keep theirs. The nonzero results tell which step failed.
    const int result = runInChild(limits, [&] {
        const Descriptor file(::open((dir / "f").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!file)
            return 100;
        // Asks for 1 MiB under a limit of 4096 bytes, without writing anything first.
        if (orvel::zip::detail::reserveSpace(file.get(), 1 << 20) != SpaceReservation::kNoSpace)
            return 101;
        // EFBIG is what the system reports for the file-size limit, where a full disk gives
        // ENOSPC. reserveSpace must both count it as no space and leave errno as it was set.
        return errno == EFBIG ? 0 : 102;
    });
    EXPECT_EQ(result, 0);
}

// An entry past the limit in a file of its own: the compressed data alone.
struct Made {
    EntryRecord entry;
    Bytes data;
};

// Gives a record that agrees with its data in every field set here, so a case that alters one
// field has one reason to be refused. The CRC and uncompressedSize describe the content,
// compressedSize the deflated bytes.
Made madeEntry(const Bytes& content)
{
    Made made;
    made.data = rawDeflate(content, 1);
    // Method 8 is deflate in the ZIP format.
    made.entry.method = 8;
    made.entry.crc = crcOf(content);
    made.entry.compressedSize = made.data.size();
    made.entry.uncompressedSize = content.size();
    return made;
}

struct InflateCase {
    const char* name;
    // Alters the record only. The compressed data is written as it was made, so the two disagree
    // afterwards.
    std::function<void(EntryRecord*)> change;
    MappedOutcome outcome;
    // False opens the output for writing only.
    bool readableOutput = true;
};

void PrintTo(const InflateCase& c, std::ostream* out)
{
    *out << c.name;
}

class MappedEntry : public ::testing::TestWithParam<InflateCase> {};

TEST_P(MappedEntry, FillsTheFileOrLeavesItEmpty)
{
    if (underValgrind())
        GTEST_SKIP() << "megabytes of deflate: the sanitizer build runs this";
    TempDir dir;
    // Just above the limit, because an entry of exactly kWholeEntryLimit bytes is refused, as
    // within_the_limit shows. The 100 spare bytes keep size_too_small above it too: at the limit
    // plus 99, it is the wrong size that is refused and not a small entry.
    const Bytes content = pseudoRandomBytes(orvel::zip::detail::kWholeEntryLimit + 100, 8, 16);
    Made made = madeEntry(content);
    GetParam().change(&made.entry);
    // The file holds the compressed data and nothing after it, so a compressedSize one larger
    // already reaches past its end.
    writeFile(dir / "data", made.data);
    const Descriptor archive(::open((dir / "data").c_str(), O_RDONLY | O_CLOEXEC));
    // A shared writable mapping needs a descriptor that is open for reading as well; with O_WRONLY
    // mmap fails with EACCES.
    const int mode = GetParam().readableOutput ? O_RDWR : O_WRONLY;
    const Descriptor output(::open((dir / "out").c_str(), mode | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(archive && output);
    Decompressor decompressor;
    EXPECT_EQ(
        orvel::zip::detail::inflateEntryMapped(&decompressor, archive.get(), 0, made.entry, output.get()),
        GetParam().outcome);
    if (GetParam().outcome == MappedOutcome::kDone) {
        // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of content.
        EXPECT_TRUE(readFile(dir / "out") == content);
    } else {
        // Covers both refusals before any output and those found only after inflating, such as the
        // wrong CRC.
        EXPECT_EQ(sizeOf(output.get()), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MappedEntry,
    ::testing::Values(
        InflateCase{"intact", [](EntryRecord*) {}, MappedOutcome::kDone},
        InflateCase{"wrong_crc", [](EntryRecord* e) { e->crc ^= 1; }, MappedOutcome::kNotDone},
        InflateCase{"size_too_large", [](EntryRecord* e) { e->uncompressedSize += 1; },
                    MappedOutcome::kNotDone},
        InflateCase{"size_too_small", [](EntryRecord* e) { e->uncompressedSize -= 1; },
                    MappedOutcome::kNotDone},
        InflateCase{"data_past_the_end_of_the_file", [](EntryRecord* e) { e->compressedSize += 1; },
                    MappedOutcome::kNotDone},
        InflateCase{"within_the_limit",
                    [](EntryRecord* e) { e->uncompressedSize = orvel::zip::detail::kWholeEntryLimit; },
                    MappedOutcome::kNotDone},
        InflateCase{"encrypted", [](EntryRecord* e) { e->flags |= 1; }, MappedOutcome::kNotDone},
        InflateCase{"stored", [](EntryRecord* e) { e->method = 0; }, MappedOutcome::kNotDone},
        InflateCase{"output_not_readable", [](EntryRecord*) {}, MappedOutcome::kNotDone, false}),
    [](const ::testing::TestParamInfo<InflateCase>& info) { return info.param.name; });

// A gzip source shorter than the size taken when it was opened (cut short
// since): a failed read, errno 0, and the output empty again.
TEST(MappedGzip, TellsASourceCutShort)
{
    if (underValgrind())
        GTEST_SKIP() << "megabytes of deflate: the sanitizer build runs this";
    TempDir dir;
    const Bytes content = pseudoRandomBytes(std::size_t{9} << 20, 4, 16);
    const Bytes member = gzipMember(content, 1);
    writeFile(dir / "in.gz", member);
    const Descriptor source(::open((dir / "in.gz").c_str(), O_RDONLY | O_CLOEXEC));
    const Descriptor output(::open((dir / "out").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(source && output);
    // The size passed is one more than the file holds, as if its last byte had gone since. The
    // outcome must be kReadFailed and not kNotDone.
    EXPECT_EQ(
        orvel::zip::detail::inflateGzipMapped(source.get(), member.size() + 1, content.size(), output.get()),
        MappedOutcome::kReadFailed);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(sizeOf(output.get()), 0u);
    // The same descriptors with the true size succeed, so the extra byte alone caused the failure,
    // and the emptied output can be filled again.
    EXPECT_EQ(
        orvel::zip::detail::inflateGzipMapped(source.get(), member.size(), content.size(), output.get()),
        MappedOutcome::kDone);
    EXPECT_TRUE(readFile(dir / "out") == content);
}

// Pages faulted in ahead of the writer: every page of the range is in the
// mapping afterwards, and what the file held is still there.
TEST(PopulatedPages, AreMappedAndKeepWhatTheFileHeld)
{
    constexpr std::size_t kSize = std::size_t{9} << 20;
    TempDir dir;
    const Descriptor file(::open((dir / "out").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(file);
    // The file gets its full length before it is mapped, since touching a mapped page wholly past
    // the end of the file raises SIGBUS.
    ASSERT_EQ(::ftruncate(file.get(), static_cast<off_t>(kSize)), 0);
    const Bytes head = textBytes("written before the mapping");
    ASSERT_EQ(::pwrite(file.get(), head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    FileMapping mapping;
    ASSERT_TRUE(mapping.mapForWriting(file.get(), kSize));
    // Stays false throughout, so nothing asks for the work to end early.
    const std::atomic<bool> stop{false};
    if (!orvel::zip::detail::populatePages(mapping.data(), mapping.size(), stop))
        GTEST_SKIP() << "this kernel cannot populate pages (MADV_POPULATE_WRITE)";

    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // mincore fills one byte per page, with a partial last page counted as one. At 4096 bytes a
    // page, 9 MiB needs 2304 entries.
    std::vector<unsigned char> resident((kSize + page - 1) / page);
    ASSERT_EQ(::mincore(mapping.data(), kSize, resident.data()), 0);
    std::size_t absent = 0;
    // Only the lowest bit of each entry is defined, so the others are masked off.
    for (const unsigned char flags : resident)
        absent += (flags & 1) == 0 ? 1 : 0;
    EXPECT_EQ(absent, 0u) << "pages left out of the mapping";
    EXPECT_EQ(std::memcmp(mapping.data(), head.data(), head.size()), 0);
    // The last byte was never written and must still read as the zero that ftruncate gave it.
    EXPECT_EQ(mapping.data()[kSize - 1], 0);
    EXPECT_EQ(sizeOf(file.get()), kSize);
}

// Writes made while the pages are faulted in on the other thread all land.
TEST(PagesAhead, LoseNoWriteMadeBesideThem)
{
    constexpr std::size_t kSize = std::size_t{24} << 20;
    TempDir dir;
    const Bytes data = pseudoRandomBytes(kSize, 11);
    {
        // The block ends before the file is read back. Locals are destroyed in reverse order, so
        // ahead goes before the mapping it was given, and the mapping before its descriptor;
        // declaring ahead first would turn that round.
        const Descriptor file(::open((dir / "out").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(file);
        ASSERT_EQ(::ftruncate(file.get(), static_cast<off_t>(kSize)), 0);
        FileMapping mapping;
        ASSERT_TRUE(mapping.mapForWriting(file.get(), kSize));
        const PagesAhead ahead(mapping.data(), mapping.size());
        // Copies 64 KiB at a time from the start, 384 steps for 24 MiB, while pages may still be
        // faulted in. The min keeps the last step inside the range should kSize stop being a
        // multiple of 65536.
        for (std::size_t at = 0; at < kSize; at += 65536)
            std::memcpy(mapping.data() + at, data.data() + at, std::min<std::size_t>(65536, kSize - at));
    }
    EXPECT_TRUE(readFile(dir / "out") == data);
}

}  // namespace
