// Large outputs held in memory (ExtractGzippedBuffer's output,
// ExtractFileToBuffer's buffer) ask for huge pages over the whole 2 MiB
// pages inside them, and hold the same bytes as any other output: sizes on
// either side of the threshold and of the whole-entry limit give the data,
// and damaged data gives what it gave before.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <zip/io/large_buffer.h>
#include <zip/zip.h>

#include "support/test_support.h"
#include "support/zlib_control.h"

namespace {

using namespace kestova_test;
using orvel::zip::detail::AddressRange;
using orvel::zip::detail::hugePageRange;
using orvel::zip::detail::kHugePageOutput;
using orvel::zip::detail::kHugePageSize;

constexpr std::uintptr_t kMiB = std::uintptr_t{1} << 20;
// The whole-entry limit of the reader (format/whole_entry.h): past it an
// entry streams through zlib into the buffer.
constexpr std::size_t kWholeEntryLimit = std::size_t{8} << 20;

struct RangeCase {
    const char* name;
    std::uintptr_t start;
    std::size_t length;
    std::uintptr_t expectedStart;
    std::size_t expectedLength;
};

void PrintTo(const RangeCase& row, std::ostream* out)
{
    *out << row.name;
}

class HugePageRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(HugePageRangeTest, CoversTheWholeHugePagesInside)
{
    const RangeCase& row = GetParam();
    const AddressRange range = hugePageRange(row.start, row.length);
    EXPECT_EQ(range.length, row.expectedLength);
    if (row.expectedLength > 0) {
        EXPECT_EQ(range.start, row.expectedStart);
    }
}

const RangeCase kRangeCases[] = {
    {"BelowTheThreshold", 1024 * kMiB, kHugePageOutput - 1, 0, 0},
    {"AlignedAtTheThreshold", 1024 * kMiB, kHugePageOutput, 1024 * kMiB, kHugePageOutput},
    {"StartRoundedUp", 1024 * kMiB + 16, 6 * kMiB, 1026 * kMiB, 4 * kMiB},
    {"EndRoundedDown", 1024 * kMiB, 5 * kMiB, 1024 * kMiB, 4 * kMiB},
    {"BothEndsRagged", 1023 * kMiB + 4096, 4 * kMiB, 1024 * kMiB, 2 * kMiB},
    {"PastTheTopOfMemory", UINTPTR_MAX - kHugePageOutput + 2, kHugePageOutput, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Areas, HugePageRangeTest, ::testing::ValuesIn(kRangeCases),
                         [](const ::testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

// True when the kernel took MADV_HUGEPAGE at all (it refuses it without
// transparent huge pages).
bool kernelTakesHugePageAdvice()
{
    const std::size_t length = 2 * kHugePageSize;
    void* area = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return false;
    const bool taken = ::madvise(area, length, MADV_HUGEPAGE) == 0;
    ::munmap(area, length);
    return taken;
}

// The VmFlags of the mapping that holds address, from /proc/self/smaps.
std::string mappingFlags(std::uintptr_t address)
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long low = 0;
        unsigned long long high = 0;
        char dash = 0;
        std::istringstream fields(line);
        if (fields >> std::hex >> low >> dash >> high && dash == '-') {
            inside = address >= low && address < high;
            continue;
        }
        if (inside && line.compare(0, 8, "VmFlags:") == 0)
            return line;
    }
    return "";
}

// Says whether the whole huge pages of the buffer are advised ("hg").
bool advised(const Bytes& buffer)
{
    const AddressRange range =
        hugePageRange(reinterpret_cast<std::uintptr_t>(buffer.data()), buffer.capacity());
    if (range.length == 0)
        return false;
    const std::string flags = mappingFlags(range.start) + " ";
    return flags.find(" hg ") != std::string::npos;
}

// Data that deflates well, so that megabytes cost little to make and to
// decode: a short pseudo-random alphabet.
Bytes sample(std::size_t size)
{
    return pseudoRandomBytes(size, static_cast<std::uint32_t>(size), 4);
}

// How a large output is asked for.
enum class Output { GzipBuffer, EntryBuffer };

struct OutputCase {
    const char* name;
    Output output;
    std::size_t size;
};

void PrintTo(const OutputCase& row, std::ostream* out)
{
    *out << row.name;
}

class LargeOutputTest : public ::testing::TestWithParam<OutputCase> {
protected:
    void SetUp() override
    {
        if (underValgrind())
            GTEST_SKIP() << "megabytes deflated and inflated: the sanitizer build runs it";
    }

    // The output of the call for data, true with it in *out when the call
    // succeeded.
    bool decode(const Bytes& data, Bytes* out)
    {
        if (GetParam().output == Output::GzipBuffer) {
            const Bytes member = gzipMember(data, 1);
            return orvel::zip::ExtractGzippedBuffer(member.data(), member.size(), out);
        }
        const std::string archive = dir / "large.zip";
        {
            orvel::zip::Zipper writer(U(archive), U(dir.path()), false);
            if (!writer.AddBufferToZip(U("entry.bin"), data, orvel::zip::Zipper::FastCompression) ||
                !writer.CloseZip())
                return false;
        }
        orvel::zip::UnZipper reader(U(archive), U(dir.path()));
        return reader.ExtractFileToBuffer(U("entry.bin"), out);
    }

    TempDir dir;
};

TEST_P(LargeOutputTest, HoldsTheData)
{
    const Bytes data = sample(GetParam().size);
    Bytes out;
    ASSERT_TRUE(decode(data, &out));
    EXPECT_TRUE(out == data) << "sizes " << out.size() << " and " << data.size();
}

TEST_P(LargeOutputTest, AsksForHugePagesPastTheThreshold)
{
    if (!kernelTakesHugePageAdvice())
        GTEST_SKIP() << "no transparent huge pages in this kernel";
    Bytes out;
    ASSERT_TRUE(decode(sample(GetParam().size), &out));
    const bool large = hugePageRange(reinterpret_cast<std::uintptr_t>(out.data()), out.capacity()).length > 0;
    EXPECT_EQ(advised(out), large);
}

const OutputCase kOutputCases[] = {
    {"GzipBelowTheThreshold", Output::GzipBuffer, kHugePageOutput - 1},
    {"GzipAtTheThreshold", Output::GzipBuffer, kHugePageOutput},
    {"GzipAboveTheThreshold", Output::GzipBuffer, kHugePageOutput + 1},
    {"GzipPastTheWholeEntryLimit", Output::GzipBuffer, kWholeEntryLimit + 3},
    {"EntryBelowTheThreshold", Output::EntryBuffer, kHugePageOutput - 1},
    {"EntryAtTheThreshold", Output::EntryBuffer, kHugePageOutput},
    {"EntryAboveTheThreshold", Output::EntryBuffer, kHugePageOutput + 1},
    {"EntryAtTheWholeEntryLimit", Output::EntryBuffer, kWholeEntryLimit},
    {"EntryPastTheWholeEntryLimit", Output::EntryBuffer, kWholeEntryLimit + 3},
};
INSTANTIATE_TEST_SUITE_P(Sizes, LargeOutputTest, ::testing::ValuesIn(kOutputCases),
                         [](const ::testing::TestParamInfo<OutputCase>& info) { return info.param.name; });

// A large member damaged halfway gives what zlib decodes before the damage,
// as a small one does.
TEST(LargeGzipOutput, DamagedMemberGivesTheBytesBeforeTheDamage)
{
    if (underValgrind())
        GTEST_SKIP() << "megabytes deflated and inflated: the sanitizer build runs it";
    const Bytes data = sample(kHugePageOutput + kHugePageSize);
    Bytes member = gzipMember(data, 1);
    member[member.size() / 2] ^= 0x55;
    Bytes out;
    orvel::zip::Error error;
    EXPECT_FALSE(orvel::zip::ExtractGzippedBuffer(member.data(), member.size(), &out, &error));
    EXPECT_EQ(error.code, orvel::zip::ErrorCode::DamagedData);
    // Room for damage that decodes to more than the whole, short of zlib's
    // worst case, which would take gigabytes.
    EXPECT_TRUE(out == controlInflateGzip(member, 2 * data.size())) << "sizes " << out.size();
}

// A large entry damaged halfway fails and leaves the caller's buffer as it was.
TEST(LargeEntryOutput, DamagedEntryLeavesTheBufferAsItWas)
{
    if (underValgrind())
        GTEST_SKIP() << "megabytes deflated and inflated: the sanitizer build runs it";
    TempDir dir;
    const std::string archive = dir / "damaged.zip";
    {
        orvel::zip::Zipper writer(U(archive), U(dir.path()), false);
        ASSERT_TRUE(writer.AddBufferToZip(U("entry.bin"), sample(kHugePageOutput + kHugePageSize),
                                          orvel::zip::Zipper::FastCompression));
        ASSERT_TRUE(writer.CloseZip());
    }
    Bytes bytes = readFile(archive);
    const ZipArchiveRecord record = parseZip(bytes);
    ASSERT_TRUE(record.ok) << record.error;
    ASSERT_EQ(record.entries.size(), 1u);
    const ZipEntryRecord& entry = record.entries[0];
    bytes[entry.localHeaderOffset + 30 + entry.name.size() + entry.localExtraLength +
          entry.compressedSize / 2] ^= 0x55;
    writeFile(archive, bytes);

    orvel::zip::UnZipper reader(U(archive), U(dir.path()));
    Bytes buffer = textBytes("kept");
    EXPECT_FALSE(reader.ExtractFileToBuffer(U("entry.bin"), &buffer));
    EXPECT_NE(reader.LastError().code, orvel::zip::ErrorCode::None);
    EXPECT_TRUE(buffer == textBytes("kept"));
}

}  // namespace
