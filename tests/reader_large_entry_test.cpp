// Deflated entries larger than kWholeEntryLimit are not inflated whole: the
// reader inflates them straight from the archive's file, reading the
// compressed data in pieces and producing the output in windows (for a file
// or a stream) or in place (for a buffer). An intact one must reach every
// sink byte for byte as generated, which zlib's own inflate of the stored
// data gives too. Each entry is read twice: with plain sizes, where minizip
// would take over from anything the direct reading left undone, and with
// ZIP64 sizes, which minizip 1.1 cannot read, so the direct reading alone
// must get every byte right.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include <zlib.h>

#include <zip/format/whole_entry.h>
#include <zip/read/direct_read.h>
#include <zip/read/read_path.h>

#include "support/file_tree.h"
#include "support/reader_sinks.h"
#include "support/test_support.h"
#include "support/zip_builder.h"
#include "support/zlib_control.h"

using namespace kestova_test;
using orvel::zip::detail::kWholeEntryLimit;

namespace {

const char kName[] = "large.bin";
constexpr std::size_t kLimit = static_cast<std::size_t>(kWholeEntryLimit);
// The reader's window for a file or a stream, and the compressed bytes it
// reads at a time.
constexpr std::size_t kWindow = orvel::zip::detail::kReadWindow;
constexpr std::size_t kInputPiece = orvel::zip::detail::kInputPiece;
static_assert(kLimit % kWindow == 0, "the rows count windows past the limit");

// Half the run that straddles a window boundary: even as copies of three
// bytes, the run is fewer symbols than zlib puts in one block (16,383).
constexpr std::size_t kRunHalf = 16 * 1024;

// A stretch of an entry's content: noise (two bits a byte, so that the
// compressed data spans many input pieces), or a run of one short pattern
// (a few hundred long copies).
struct Stretch {
    std::size_t size;
    bool run;
};

struct Row {
    const char* name;
    std::vector<Stretch> stretches;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

const Row kRows[] = {
    // The last window holds one byte.
    {"OneByteOverTheLimit", {{kLimit + 1, false}}},
    // The data ends exactly where a window fills.
    {"TwoWindowsOverTheLimit", {{kLimit + 2 * kWindow, false}}},
    // The window that ends at kLimit + kWindow ends in the middle of the
    // run's block.
    {"WindowBoundaryInsideABlock",
     {{kLimit + kWindow - kRunHalf, false}, {2 * kRunHalf, true}, {1000, false}}},
};

Bytes contentOf(const Stretch& stretch, std::uint32_t seed)
{
    if (!stretch.run)
        return pseudoRandomBytes(stretch.size, seed, 4);
    const std::string pattern = "Kestova";  // no byte of it is noise
    Bytes run(stretch.size);
    for (std::size_t i = 0; i < run.size(); ++i)
        run[i] = static_cast<unsigned char>(pattern[i % pattern.size()]);
    return run;
}

// Raw deflate (zlib's fastest level) of the stretches in turn, each ending
// the block it is in, so that no block holds bytes of two stretches.
Bytes deflateStretches(const std::vector<Bytes>& stretches)
{
    z_stream stream = {};
    EXPECT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out;
    Bytes piece(1 << 16);
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        const bool last = i + 1 == stretches.size();
        stream.next_in = const_cast<Bytef*>(stretches[i].data());
        stream.avail_in = static_cast<uInt>(stretches[i].size());
        int status = Z_OK;
        do {
            stream.next_out = piece.data();
            stream.avail_out = static_cast<uInt>(piece.size());
            status = deflate(&stream, last ? Z_FINISH : Z_BLOCK);
            out.insert(out.end(), piece.begin(), piece.end() - stream.avail_out);
        } while (status != Z_STREAM_ERROR && (last ? status != Z_STREAM_END : stream.avail_out == 0));
        EXPECT_NE(status, Z_STREAM_ERROR);
    }
    deflateEnd(&stream);
    return out;
}

class LargeEntryTest : public ::testing::TestWithParam<Row> {
protected:
    TempDir dir_;
};

TEST_P(LargeEntryTest, EverySinkGetsEveryByte)
{
    if (underValgrind())
        GTEST_SKIP() << "megabytes past the limit: the sanitizer build runs this row";
    std::vector<Bytes> stretches;
    Bytes content;
    for (const Stretch& stretch : GetParam().stretches) {
        stretches.push_back(contentOf(stretch, static_cast<std::uint32_t>(stretches.size() + 31)));
        content.insert(content.end(), stretches.back().begin(), stretches.back().end());
    }
    BuiltEntry plain = deflatedEntry(kName, Bytes());
    plain.data = deflateStretches(stretches);
    plain.crc = crcOf(content);
    plain.compressedSize = static_cast<std::uint32_t>(plain.data.size());
    plain.uncompressedSize = static_cast<std::uint32_t>(content.size());

    // Past the limit, so not inflated whole; in several input pieces.
    ASSERT_GT(content.size(), kLimit);
    ASSERT_GT(plain.data.size(), 2 * kInputPiece);
    // zlib, the control, inflates the stored data to the content.
    ASSERT_TRUE(controlInflateRaw(plain.data, content.size() + 1) == content);

    const struct {
        const char* name;
        BuiltEntry entry;
    } layouts[] = {{"plain", plain}, {"zip64", withZip64(plain, kZip64Sizes, kZip64Sizes)}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string archive = dir_ / (std::string(layout.name) + ".zip");
        writeFile(archive, buildZip({layout.entry}));
        for (const Sink sink : everySink()) {
            SCOPED_TRACE(sinkName(sink));
            const std::string destination = archive + "-" + std::to_string(static_cast<int>(sink));
            const SinkReading got = readThroughSink(sink, archive, kName, destination, content.size());
            EXPECT_TRUE(got.ok);
            EXPECT_EQ(got.code, 0);
            EXPECT_TRUE(got.bytes == content) << "got " << got.bytes.size() << " bytes of " << content.size();
            EXPECT_EQ(got.printed, "");
            removeTree(destination);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, LargeEntryTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
