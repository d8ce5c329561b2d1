// A damaged entry fails through every sink, as it does in minizip, and
// what a failure leaves is simple: a file or a stream holds a prefix of
// what zlib's inflate decodes from the stored data (how long a prefix is
// not promised), and a buffer, new or reused, holds what it held before
// the call. The rows are the shapes the fuzz targets found: a 1 MiB entry
// whose deflate stream ends early (with plain sizes, which minizip reads,
// and with ZIP64 sizes in its local header, which the reader inflates
// without minizip), and entries named with ZIP64 end record and locator
// signature bytes whose sizes lie about their data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <functional>
#include <string>

#include <minizip/unzip.h>

#include "support/minizip_control.h"
#include "support/reader_sinks.h"
#include "support/test_support.h"
#include "support/zip_builder.h"
#include "support/zlib_control.h"

using namespace kestova_test;

namespace {

// 4 KiB of noise repeated to 1 MiB: larger than a read window, yet it
// deflates to a few kilobytes.
Bytes oneMebibyte()
{
    const Bytes noise = pseudoRandomBytes(4096, 29);
    Bytes data;
    data.reserve(noise.size() * 256);
    for (int copy = 0; copy < 256; ++copy)
        data.insert(data.end(), noise.begin(), noise.end());
    return data;
}

BuiltEntry cutShort(BuiltEntry entry)
{
    entry.data.resize(entry.data.size() * 3 / 4);
    entry.compressedSize = static_cast<std::uint32_t>(entry.data.size());
    return entry;
}

BuiltEntry flippedInTheMiddle(BuiltEntry entry)
{
    entry.data[entry.data.size() / 2] ^= 0x10;
    return entry;
}

BuiltEntry withSizes(BuiltEntry entry, std::uint32_t uncompressed)
{
    entry.uncompressedSize = uncompressed;
    return entry;
}

const Bytes kText = textBytes(std::string(40, 'x') + " named after a signature\n");

struct Case {
    const char* name;
    std::function<BuiltEntry()> entry;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

const Case kCases[] = {
    {"1 MiB, deflate stream cut short", [] { return cutShort(deflatedEntry("large.bin", oneMebibyte())); }},
    {"1 MiB, deflate stream cut short, ZIP64 local sizes",
     [] { return withZip64(cutShort(deflatedEntry("large.bin", oneMebibyte())), kZip64None, kZip64Sizes); }},
    {"1 MiB, a byte flipped in the middle",
     [] { return flippedInTheMiddle(deflatedEntry("large.bin", oneMebibyte())); }},
    {"1 MiB, a byte flipped, ZIP64 sizes",
     [] {
         return withZip64(flippedInTheMiddle(deflatedEntry("large.bin", oneMebibyte())), kZip64Sizes,
                          kZip64Sizes);
     }},
    {"named with a ZIP64 end record signature, stored size too large",
     [] {
         const BuiltEntry entry = deflatedEntry("PK\x06\x06,x", kText);
         return withSizes(entry, entry.uncompressedSize + 512);
     }},
    {"named with a ZIP64 locator signature, stored size too small",
     [] {
         const BuiltEntry entry = deflatedEntry("PK\x06\x07\x01\x01\x01\x01", kText);
         return withSizes(entry, entry.uncompressedSize - 10);
     }},
    {"named with both signatures, compressed size too small",
     [] {
         BuiltEntry entry = deflatedEntry("PK\x06\x07 and PK\x06\x06", kText);
         entry.compressedSize = 7;
         return entry;
     }},
};

std::string testName(const char* text)
{
    std::string name;
    for (const char* c = text; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

bool isPrefix(const Bytes& part, const Bytes& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

class DamagedSinksTest : public ::testing::TestWithParam<Case> {
protected:
    TempDir dir_;
};

TEST_P(DamagedSinksTest, FailsAsMinizipDoesLeavingAPrefixOrTheBufferAsItWas)
{
    const BuiltEntry entry = GetParam().entry();
    const std::string archive = dir_ / "damaged.zip";
    writeFile(archive, buildZip({entry}));
    ASSERT_NE(readFirstEntryInPieces(archive).result, UNZ_OK) << "minizip reads this entry: nothing damaged";
    const std::size_t size = entry.uncompressedSize;
    const Bytes decoded = controlInflateRaw(entry.data, 2 * oneMebibyte().size());

    for (const Sink sink : everySink()) {
        SCOPED_TRACE(sinkName(sink));
        const std::string destination = dir_ / ("out-" + std::to_string(static_cast<int>(sink)));
        const SinkReading got = readThroughSink(sink, archive, entry.name, destination, size);
        EXPECT_FALSE(got.ok);
        if (isBuffer(sink)) {
            EXPECT_TRUE(got.bytes == priorBuffer(sink, size))
                << "the buffer holds " << got.bytes.size() << " bytes, not the "
                << priorBuffer(sink, size).size() << " it held before";
        } else {
            EXPECT_TRUE(isPrefix(got.bytes, decoded))
                << got.bytes.size() << " bytes are no prefix of the " << decoded.size() << " decoded";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedSinksTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return testName(info.param.name);
                         });

}  // namespace
