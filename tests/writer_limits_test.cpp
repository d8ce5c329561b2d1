// Sizes near 4 GiB. An archive without ZIP64 records holds sizes and
// deflated sizes up to 0xFFFFFFFE; incompressible data grows when deflated,
// so a file or buffer a little under 4 GiB can deflate past that and leave
// an entry no reader can read. The writer refuses, before writing anything,
// every size whose worst-case deflated size (zlib's deflateBound for the
// writer's settings) reaches 0xFFFFFFFF. The bound is checked against zlib
// itself and against real deflated output; the refusals use sparse files
// and a zero-page mapping, so no row needs gigabytes of disk or memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include <zip/format/bounds.h>
#include <zip/zip.h>

#include "support/test_support.h"

using namespace kestova_test;
using orvel::zip::Zipper;
namespace detail = orvel::zip::detail;

namespace {

constexpr std::uint64_t kGiB4 = std::uint64_t{1} << 32;
// The largest size the writer takes: deflateBound gives exactly 0xFFFFFFFE.
constexpr std::uint64_t kLargestAccepted = kGiB4 - 1310456;  // 0xFFEC0108, about 4 GiB - 1.25 MiB

// zlib's deflateBound with the writer's settings at a level.
std::uint64_t zlibBound(int level, std::uint64_t size)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return 0;
    const std::uint64_t bound = deflateBound(&stream, static_cast<uLong>(size));
    deflateEnd(&stream);
    return bound;
}

struct BoundCase {
    const char* label;
    std::uint64_t size;
};

void PrintTo(const BoundCase& c, std::ostream* out)
{
    *out << c.label;
}

class DeflateBound : public ::testing::TestWithParam<BoundCase> {};

// The writer computes the bound without a deflate stream; it must be zlib's
// own figure at every level the writer uses.
TEST_P(DeflateBound, IsZlibsBoundAtEveryLevel)
{
    static_assert(sizeof(uLong) >= 8, "sizes past 4 GiB need a 64-bit uLong");
    for (int level : {0, 1, 6, 9, Z_DEFAULT_COMPRESSION})
        EXPECT_EQ(detail::deflateBound(GetParam().size), zlibBound(level, GetParam().size))
            << "level " << level;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DeflateBound,
    ::testing::Values(BoundCase{"empty", 0}, BoundCase{"one byte", 1}, BoundCase{"4095", 4095},
                      BoundCase{"4096", 4096}, BoundCase{"16384", 16384}, BoundCase{"64 KiB - 1", 65535},
                      BoundCase{"32 MiB", 1u << 25}, BoundCase{"32 MiB + 1", (1u << 25) + 1},
                      BoundCase{"2 GiB - 1", 0x7FFFFFFF}, BoundCase{"largest accepted", kLargestAccepted},
                      BoundCase{"largest accepted + 1", kLargestAccepted + 1},
                      BoundCase{"4 GiB - 2", kGiB4 - 2}, BoundCase{"4 GiB", kGiB4}));

// The limit in numbers: the largest accepted size deflates to at most
// 0xFFFFFFFE, one byte more might not.
TEST(EntryLimit, LargestAcceptedSizeIsWhereTheBoundMeetsTheFieldLimit)
{
    EXPECT_EQ(detail::kMaxDeflatableSize, kLargestAccepted);
    EXPECT_EQ(detail::deflateBound(kLargestAccepted), 0xFFFFFFFEu);
    EXPECT_EQ(detail::deflateBound(kLargestAccepted + 1), 0xFFFFFFFFu);
    EXPECT_TRUE(detail::fitsInEntry(0));
    EXPECT_TRUE(detail::fitsInEntry(kLargestAccepted));  // the accepted row of the tables below
    EXPECT_FALSE(detail::fitsInEntry(kLargestAccepted + 1));
    EXPECT_FALSE(detail::fitsInEntry(kGiB4 - 2));
    EXPECT_FALSE(detail::fitsInEntry(UINT64_MAX));
}

// The bound is an upper bound in practice too: incompressible buffers, which
// grow the most, deflate within it at every level through the writer.
TEST(EntryLimit, IncompressibleBuffersDeflateWithinTheBound)
{
    TempDir dir;
    const Bytes data = pseudoRandomBytes(3 << 20, 21);
    const Zipper::ZipCompression levels[] = {Zipper::NoCompression, Zipper::FastCompression,
                                             Zipper::BestCompression, Zipper::DefaultCompression};
    {
        Zipper zipper(U(dir / "out.zip"), U(""), false);
        for (auto level : levels)
            ASSERT_TRUE(zipper.AddBufferToZip(U("level" + std::to_string(level)), data, level));
    }
    const ZipArchiveRecord record = parseZip(readFile(dir / "out.zip"));
    ASSERT_TRUE(record.ok) << record.error;
    ASSERT_EQ(record.entries.size(), std::size(levels));
    for (const ZipEntryRecord& entry : record.entries) {
        EXPECT_GT(entry.compressedSize, data.size()) << entry.name << ": the data did not grow";
        EXPECT_LE(entry.compressedSize, detail::deflateBound(data.size())) << entry.name;
    }
}

// Sizes the writer must refuse. Every refused row fails today except the
// last two, which are refused already (past the 32-bit size field).
struct RefusedCase {
    const char* label;
    std::uint64_t size;
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.label;
}

const RefusedCase kRefused[] = {
    {"largest accepted + 1", kLargestAccepted + 1},
    {"4 GiB - 1 MiB", kGiB4 - (1u << 20)},
    {"4 GiB - 2", kGiB4 - 2},
    {"4 GiB - 1", kGiB4 - 1},
    {"4 GiB", kGiB4},
};

// An archive with no entry at all: its end record alone, 22 bytes.
void expectNothingWritten(const std::string& archive)
{
    const Bytes bytes = readFile(archive);
    EXPECT_EQ(bytes.size(), 22u) << "only an end record";
    const ZipArchiveRecord record = parseZip(bytes);
    ASSERT_TRUE(record.ok) << record.error;
    EXPECT_TRUE(record.entries.empty());
}

class RefusedFile : public ::testing::TestWithParam<RefusedCase> {};

// A sparse file of the size: nothing is read, nothing written, false.
TEST_P(RefusedFile, IsRefusedBeforeAnythingIsWritten)
{
    TempDir dir;
    const std::string big = dir / "big.bin";
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const int truncated = ::ftruncate(fd, static_cast<off_t>(GetParam().size));
        ::close(fd);
        ASSERT_EQ(truncated, 0);
    }
    {
        Zipper zipper(U(dir / "out.zip"), U(dir.path()), false);
        EXPECT_FALSE(zipper.AddFileToZip(U(big), true));
        // The same file inside a tree fails the tree too.
        EXPECT_FALSE(zipper.AddFileorFolderToZip(U(dir.path()), true));
        EXPECT_TRUE(zipper.CloseZip());
    }
    expectNothingWritten(dir / "out.zip");
}

INSTANTIATE_TEST_SUITE_P(Sizes, RefusedFile, ::testing::ValuesIn(kRefused));

// 4 GiB of readable zeros that take no memory: every page is the kernel's
// shared zero page until written, and this mapping is never written.
class ZeroPages {
public:
    ZeroPages()
    {
        void* address =
            ::mmap(nullptr, kLength, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        data_ = address == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(address);
    }
    ~ZeroPages()
    {
        if (data_ != nullptr)
            ::munmap(const_cast<unsigned char*>(data_), kLength);
    }
    ZeroPages(const ZeroPages&) = delete;
    ZeroPages& operator=(const ZeroPages&) = delete;

    const unsigned char* data() const { return data_; }
    static constexpr std::size_t kLength = std::size_t{1} << 32;

private:
    const unsigned char* data_ = nullptr;
};

class RefusedBuffer : public ::testing::TestWithParam<RefusedCase> {};

// A buffer of the size is refused before any byte of it is read. Its bytes
// are real (zeros), so a writer that did read them would still behave.
TEST_P(RefusedBuffer, IsRefusedBeforeAnythingIsWritten)
{
    const ZeroPages zeros;
    if (zeros.data() == nullptr)
        GTEST_SKIP() << "cannot map 4 GiB of address space";
    const std::uint64_t size = GetParam().size;
    if (size > ZeroPages::kLength)
        GTEST_SKIP() << "past the mapping";
    TempDir dir;
    {
        Zipper zipper(U(dir / "out.zip"), U(""), false);
        EXPECT_FALSE(zipper.AddBufferToZip(U("big"), zeros.data(), static_cast<unsigned long>(size),
                                           Zipper::FastCompression));
        EXPECT_TRUE(zipper.CloseZip());
    }
    expectNothingWritten(dir / "out.zip");
}

INSTANTIATE_TEST_SUITE_P(Sizes, RefusedBuffer, ::testing::ValuesIn(kRefused));

}  // namespace
