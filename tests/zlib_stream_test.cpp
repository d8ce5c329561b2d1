// The owners of zlib's streams. A DeflateStream kept across runs must give
// each run exactly the bytes a fresh zlib stream gives it, whether start()
// resets the state (same settings) or sets it up anew (other settings), and
// must classify each run on its own; zlib itself, one stream per run, is
// the judge.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <zlib.h>

#include <zip/io/zlib_stream.h>

#include "support/test_support.h"
#include "support/zlib_control.h"

namespace {

using kestova_test::Bytes;
using orvel::zip::detail::DeflateStream;
using orvel::zip::detail::InflateStream;

// The settings the writer gives zlib, at any level.
constexpr int kRawWindowBits = -MAX_WBITS;
constexpr int kMemoryLevel = 8;

Bytes sampleText()
{
    std::string text;
    for (int line = 0; line < 4000; ++line)
        text += "line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog\n";
    return kestova_test::textBytes(text);
}

// Values 0 to 15, among them the control bytes that zlib takes for binary.
Bytes sampleBinary()
{
    return kestova_test::pseudoRandomBytes(200000, 7, 16);
}

// Deflates data whole in one call, as the control does.
Bytes deflateWhole(DeflateStream* deflater, const Bytes& data)
{
    z_stream* stream = deflater->get();
    Bytes out(deflateBound(stream, static_cast<uLong>(data.size())) + 64);
    stream->next_in = const_cast<Bytef*>(data.data());
    stream->avail_in = static_cast<uInt>(data.size());
    stream->next_out = out.data();
    stream->avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(stream, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - stream->avail_out);
    return out;
}

struct DeflateRun {
    int level;
    bool text;  // the text sample, else the binary one
};

std::ostream& operator<<(std::ostream& out, const DeflateRun& run)
{
    return out << "level " << run.level << (run.text ? " text" : " binary");
}

// Runs in order through one owner: repeats of a level reset the state,
// changes of level set it up anew, and the data changes kind both ways.
const std::vector<DeflateRun> kRuns = {
    {1, true}, {1, false}, {1, true}, {9, true}, {9, false}, {0, true}, {6, false}, {6, true}, {1, false},
};

TEST(DeflateStreamTest, EachRunGivesWhatAFreshStreamGives)
{
    const Bytes text = sampleText();
    const Bytes binary = sampleBinary();
    DeflateStream deflater;
    EXPECT_FALSE(deflater.ready());
    for (const DeflateRun& run : kRuns) {
        SCOPED_TRACE(::testing::PrintToString(run));
        const Bytes& data = run.text ? text : binary;
        ASSERT_TRUE(deflater.start(run.level, kRawWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY));
        ASSERT_TRUE(deflater.ready());
        EXPECT_EQ(deflater.get()->data_type, Z_UNKNOWN);
        EXPECT_EQ(deflateWhole(&deflater, data), kestova_test::rawDeflate(data, run.level));
        // Level 0 stores the data in blocks without classifying it.
        if (run.level != 0) {
            EXPECT_EQ(deflater.get()->data_type, run.text ? Z_TEXT : Z_BINARY);
        }
    }
}

TEST(DeflateStreamTest, SettingsZlibRefusesLeaveNoStream)
{
    DeflateStream refused(10, kRawWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY);
    EXPECT_FALSE(refused.ready());

    // A stream in use that is asked for refused settings lets go of its
    // state, and takes valid settings again afterwards.
    DeflateStream deflater(6, kRawWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY);
    ASSERT_TRUE(deflater.ready());
    EXPECT_FALSE(deflater.start(6, kRawWindowBits, 0, Z_DEFAULT_STRATEGY));
    EXPECT_FALSE(deflater.ready());
    const Bytes text = sampleText();
    ASSERT_TRUE(deflater.start(6, kRawWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY));
    EXPECT_EQ(deflateWhole(&deflater, text), kestova_test::rawDeflate(text, 6));
}

TEST(InflateStreamTest, InflatesAndEndsOnce)
{
    const Bytes text = sampleText();
    const Bytes compressed = kestova_test::rawDeflate(text, 6);
    InflateStream inflater(kRawWindowBits);
    ASSERT_TRUE(inflater.ready());
    z_stream* stream = inflater.get();
    Bytes out(text.size() + 1);
    stream->next_in = const_cast<Bytef*>(compressed.data());
    stream->avail_in = static_cast<uInt>(compressed.size());
    stream->next_out = out.data();
    stream->avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(stream, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - stream->avail_out);
    EXPECT_EQ(out, text);
    EXPECT_TRUE(inflater.end());
    EXPECT_FALSE(inflater.ready());
    // The state is gone: a second end has nothing to release.
    EXPECT_FALSE(inflater.end());
}

TEST(InflateStreamTest, WindowBitsZlibRefusesLeaveNoStream)
{
    InflateStream refused(7);
    EXPECT_FALSE(refused.ready());
    EXPECT_FALSE(refused.end());
}

}  // namespace
