// The reader's buffered file functions against minizip's stdio ones: every
// sequence of seeks and reads must give the same bytes, counts, positions
// and results, above all around the end of the file, where hostile archives
// send minizip's reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <minizip/ioapi.h>
#include <zip/io/buffered_file.h>

#include "support/test_support.h"

namespace {

using kestova_test::Bytes;

// One file opened through a function table, closed on destruction.
class OpenedFile {
public:
    OpenedFile(const zlib_filefunc64_def& table, const std::string& path) : table_(table)
    {
        stream_ = table_.zopen64_file(table_.opaque, path.c_str(),
                                      ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
    }
    ~OpenedFile()
    {
        if (stream_ != nullptr)
            table_.zclose_file(table_.opaque, stream_);
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    bool isOpen() const { return stream_ != nullptr; }
    Bytes read(uLong count)
    {
        Bytes bytes(count);
        bytes.resize(table_.zread_file(table_.opaque, stream_, bytes.data(), count));
        return bytes;
    }
    long seek(ZPOS64_T offset, int origin)
    {
        return table_.zseek64_file(table_.opaque, stream_, offset, origin);
    }
    ZPOS64_T tell() { return table_.ztell64_file(table_.opaque, stream_); }
    int error() { return table_.zerror_file(table_.opaque, stream_); }

private:
    zlib_filefunc64_def table_;
    voidpf stream_ = nullptr;
};

zlib_filefunc64_def stdioTable()
{
    zlib_filefunc64_def table;
    fill_fopen64_filefunc(&table);
    return table;
}

struct Step {
    // kReadAt reads amount bytes at offset without moving the position
    // (readBufferedFileAt), against the file's own bytes.
    enum Kind { kRead, kSeekSet, kSeekCur, kSeekEnd, kReadAt } kind;
    std::int64_t amount;  // bytes to read, or the seek offset
    std::int64_t offset = 0;
};

// Runs the steps on both tables and compares every result.
void expectSameAsStdio(const std::string& path, const std::vector<Step>& steps)
{
    const Bytes contents = kestova_test::readFile(path);
    OpenedFile expected(stdioTable(), path);
    orvel::zip::detail::BufferedFile* opened = nullptr;
    zlib_filefunc64_def table;
    orvel::zip::detail::fillBufferedReadFunctions(&table, &opened);
    OpenedFile actual(table, path);
    ASSERT_TRUE(expected.isOpen());
    ASSERT_TRUE(actual.isOpen());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + ", amount " + std::to_string(step.amount));
        if (step.kind == Step::kRead) {
            ASSERT_EQ(actual.read(static_cast<uLong>(step.amount)),
                      expected.read(static_cast<uLong>(step.amount)));
        } else if (step.kind == Step::kReadAt) {
            const auto from = std::min<std::size_t>(static_cast<std::size_t>(step.offset), contents.size());
            const auto to =
                std::min<std::size_t>(from + static_cast<std::size_t>(step.amount), contents.size());
            Bytes read(static_cast<std::size_t>(step.amount));
            const long long got = orvel::zip::detail::readBufferedFileAt(
                opened, read.data(), read.size(), static_cast<std::uint64_t>(step.offset));
            ASSERT_EQ(got, static_cast<long long>(to - from));
            read.resize(static_cast<std::size_t>(got));
            ASSERT_EQ(read, Bytes(contents.begin() + from, contents.begin() + to));
        } else {
            const int origin = step.kind == Step::kSeekSet   ? ZLIB_FILEFUNC_SEEK_SET
                               : step.kind == Step::kSeekCur ? ZLIB_FILEFUNC_SEEK_CUR
                                                             : ZLIB_FILEFUNC_SEEK_END;
            const ZPOS64_T offset = static_cast<ZPOS64_T>(step.amount);
            ASSERT_EQ(actual.seek(offset, origin) == 0, expected.seek(offset, origin) == 0);
        }
        ASSERT_EQ(actual.tell(), expected.tell());
        ASSERT_EQ(actual.error() != 0, expected.error() != 0);
    }
}

class BufferedFileTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kSize = 150000;  // more than two read-ahead buffers
    void SetUp() override { kestova_test::writeFile(path_, kestova_test::pseudoRandomBytes(kSize, 7)); }
    kestova_test::TempDir folder_;
    std::string path_ = folder_ / "data.bin";
};

TEST_F(BufferedFileTest, MatchesStdioAroundTheEndOfTheFile)
{
    using S = Step;
    const std::vector<std::vector<Step>> cases = {
        // A read that runs past the end, then data before it again.
        {{S::kSeekSet, kSize - 3}, {S::kRead, 8}, {S::kSeekSet, kSize - 10}, {S::kRead, 4}},
        // Byte-sized reads past the end, as minizip makes for a record beyond it.
        {{S::kSeekSet, kSize + 500}, {S::kRead, 1}, {S::kRead, 1}, {S::kSeekSet, 100}, {S::kRead, 30}},
        // The end reached by a large direct read, then small reads behind it.
        {{S::kSeekSet, kSize - 20000},
         {S::kRead, 30000},
         {S::kSeekCur, -50},
         {S::kRead, 10},
         {S::kRead, 100}},
        // Seeks from the end and before the start.
        {{S::kSeekEnd, -5},
         {S::kRead, 10},
         {S::kSeekEnd, 0},
         {S::kRead, 1},
         {S::kSeekSet, 0},
         {S::kSeekCur, -1}},
        // A read of exactly the rest of the file, then one more byte.
        {{S::kSeekSet, 65536}, {S::kRead, kSize - 65536}, {S::kRead, 1}, {S::kSeekSet, 65535}, {S::kRead, 2}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        expectSameAsStdio(path_, cases[i]);
    }
}

// The two patterns the windows are laid out for: a scan back from the end
// in overlapping steps, and reads that alternate between the central
// directory at the end and entries at the front.
TEST_F(BufferedFileTest, MatchesStdioOnBackwardScansAndAlternatingReads)
{
    std::vector<Step> scan;
    for (std::int64_t back = 1024; back < kSize + 1024; back += 1024) {
        const std::int64_t start = std::max<std::int64_t>(0, kSize - back);
        scan.push_back({Step::kSeekSet, start});
        scan.push_back({Step::kRead, std::min<std::int64_t>(1028, kSize - start)});
    }
    expectSameAsStdio(path_, scan);

    std::vector<Step> alternating;
    for (std::int64_t entry = 0; entry < 200; ++entry) {
        alternating.push_back({Step::kSeekSet, kSize - 20000 + entry * 46});
        alternating.push_back({Step::kRead, 4});
        alternating.push_back({Step::kRead, 42});
        alternating.push_back({Step::kSeekSet, entry * 600});
        alternating.push_back({Step::kRead, 30});
        alternating.push_back({Step::kRead, 570});
    }
    expectSameAsStdio(path_, alternating);
}

TEST_F(BufferedFileTest, MatchesStdioOnRandomWalks)
{
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> kind(0, 6);
    std::uniform_int_distribution<std::int64_t> position(0, kSize + 100);
    std::uniform_int_distribution<std::int64_t> small(1, 64);
    std::uniform_int_distribution<std::int64_t> large(1, 40000);
    for (int walk = 0; walk < 20; ++walk) {
        std::vector<Step> steps;
        for (int i = 0; i < 200; ++i) {
            switch (kind(random)) {
                case 0:
                case 1:
                    steps.push_back({Step::kRead, small(random)});
                    break;
                case 2:
                    steps.push_back({Step::kRead, large(random)});
                    break;
                case 3:
                    steps.push_back({Step::kSeekSet, position(random)});
                    break;
                case 4:
                    steps.push_back({Step::kSeekCur, small(random) - 40});
                    break;
                case 5:
                    // Inside the windows, across their edges and past them.
                    steps.push_back({Step::kReadAt, large(random) % 3 == 0 ? large(random) : small(random),
                                     position(random)});
                    break;
                default:
                    steps.push_back({Step::kSeekEnd, -small(random)});
                    break;
            }
        }
        SCOPED_TRACE("walk " + std::to_string(walk));
        expectSameAsStdio(path_, steps);
    }
}

}  // namespace
