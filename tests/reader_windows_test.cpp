// Entry data is inflated in windows larger than the pieces it is written
// in, and entries larger than one window are inflated straight from the
// archive's file rather than through minizip. Whatever is wrong with such
// an entry, the result code, the bytes that reach the destination and the
// destructor's report must be those of reading it through minizip in 8 KiB
// pieces from the start (minizip read directly is the control).
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <minizip/unzip.h>
#include <zlib.h>

#include <zip/zip.h>

#include "support/minizip_control.h"
#include "support/process_state.h"
#include "support/reader_sinks.h"
#include "support/test_support.h"
#include "support/zip_builder.h"
#include "support/zlib_control.h"

using namespace kestova_test;
using orvel::zip::UnZipper;

namespace {

constexpr std::size_t kWindow = 256 * 1024;
const char kName[] = "large.bin";

// A raw deflate stream of good, then a byte-aligned block header of the
// reserved type 3 (final bit set: 0x07), then some filler. Inflating it
// gives good and then fails.
Bytes deflateThenInvalidBlock(const Bytes& good)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&stream, good.size()) + 64);
    stream.next_in = const_cast<Bytef*>(good.data());
    stream.avail_in = static_cast<uInt>(good.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FULL_FLUSH);  // ends on a byte boundary
    out.resize(stream.total_out);
    deflateEnd(&stream);
    out.push_back(0x07);
    out.insert(out.end(), 64, 0x5A);
    return out;
}

// Content that deflates to a little under half its size.
Bytes content(std::size_t size)
{
    return pseudoRandomBytes(size, 21, 40);
}

struct Case {
    const char* name;
    std::function<BuiltEntry()> entry;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

BuiltEntry intact(std::size_t size)
{
    return deflatedEntry(kName, content(size));
}

// An entry whose data decodes good bytes of the content and then fails.
BuiltEntry damagedAfter(std::size_t goodBytes)
{
    BuiltEntry entry = intact(goodBytes + 300000);
    entry.data = deflateThenInvalidBlock(content(goodBytes));
    entry.compressedSize = static_cast<std::uint32_t>(entry.data.size());
    return entry;
}

BuiltEntry changed(std::function<void(BuiltEntry*)> change)
{
    BuiltEntry entry = intact(700000);
    change(&entry);
    return entry;
}

const Case kCases[] = {
    {"intact", [] { return intact(1000000); }},
    {"intact, exactly two windows", [] { return intact(2 * kWindow); }},
    {"intact, one byte over a window", [] { return intact(kWindow + 1); }},
    {"damaged in the first window", [] { return damagedAfter(100000); }},
    {"damaged several windows in", [] { return damagedAfter(700000); }},
    {"damaged on a window boundary", [] { return damagedAfter(2 * kWindow); }},
    {"wrong CRC", [] { return changed([](BuiltEntry* e) { e->crc ^= 1; }); }},
    {"stored size too small", [] { return changed([](BuiltEntry* e) { e->uncompressedSize -= 1000; }); }},
    {"stored size one window",
     [] { return changed([](BuiltEntry* e) { e->uncompressedSize = kWindow + 8; }); }},
    {"stored size too large", [] { return changed([](BuiltEntry* e) { e->uncompressedSize += 1000; }); }},
    {"compressed data cut short",
     [] {
         return changed([](BuiltEntry* e) {
             e->data.resize(e->data.size() / 2);
             e->compressedSize = static_cast<std::uint32_t>(e->data.size());
         });
     }},
    {"compressed size too small", [] { return changed([](BuiltEntry* e) { e->compressedSize /= 2; }); }},
    {"bytes after the end of the stream",
     [] {
         return changed([](BuiltEntry* e) {
             e->data.insert(e->data.end(), 5000, 0xA5);
             e->compressedSize = static_cast<std::uint32_t>(e->data.size());
         });
     }},
    {"stored blocks",
     [] {
         return changed([](BuiltEntry* e) {
             e->data = rawDeflate(content(e->uncompressedSize), 0);
             e->compressedSize = static_cast<std::uint32_t>(e->data.size());
         });
     }},
};

class LargeEntryTest : public ::testing::TestWithParam<Case> {
protected:
    TempDir dir_;
};

TEST_P(LargeEntryTest, ReadsAsMinizipInPiecesWould)
{
    const std::string archive = dir_ / "large.zip";
    writeFile(archive, buildZip({GetParam().entry()}));
    const MinizipReading expected = readFirstEntryInPieces(archive);

    const SinkReading toFile = readThroughSink(Sink::kCurrentFile, archive, kName, dir_ / "file", 0);
    EXPECT_EQ(toFile.code, expected.result);
    EXPECT_TRUE(toFile.bytes == expected.bytes)
        << "file got " << toFile.bytes.size() << " bytes, pieces " << expected.bytes.size();
    EXPECT_EQ(toFile.printed, expected.printed);

    const SinkReading toStream = readThroughSink(Sink::kStream, archive, kName, dir_ / "stream", 0);
    EXPECT_EQ(toStream.ok, expected.result == UNZ_OK);
    EXPECT_TRUE(toStream.bytes == expected.bytes)
        << "stream got " << toStream.bytes.size() << " bytes, pieces " << expected.bytes.size();
    EXPECT_EQ(toStream.printed, expected.printed);
}

INSTANTIATE_TEST_SUITE_P(Cases, LargeEntryTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// A compressed size that reaches into the central directory or past the
// end of the archive would read bytes that are not the entry's: the entry
// is refused before anything is made, whatever minizip would read.
TEST(LargeEntryOverlapTest, DataPastTheEntrysSpaceIsRefused)
{
    for (const std::uint32_t extra : {40u, 1000000u}) {
        SCOPED_TRACE(extra);
        TempDir dir;
        const std::string archive = dir / "large.zip";
        writeFile(archive, buildZip({changed([extra](BuiltEntry* e) { e->compressedSize += extra; })}));
        int result = UNZ_OK;
        const std::string printed = capturedStdout([&] {
            UnZipper reader(U(archive), U(dir / "file"));
            result = reader.ExtractCurrentFile();
        });
        EXPECT_EQ(result, UNZ_BADZIPFILE);
        EXPECT_FALSE(exists(dir / "file"));
        EXPECT_EQ(printed, "error -102 with zipfile in unzCloseCurrentFile\n");
        std::ostringstream stream;
        UnZipper reader(U(archive));
        EXPECT_FALSE(reader.ExtractFileToOStream(U(kName), &stream));
        EXPECT_TRUE(stream.str().empty());
    }
}

// After a damaged large entry has been read a second time through minizip,
// the archive reads on as usual.
TEST(LargeEntryFollowTest, TheNextEntryExtractsAfterADamagedOne)
{
    TempDir dir;
    const Bytes next = content(400000);
    const std::string archive = dir / "two.zip";
    writeFile(archive, buildZip({damagedAfter(700000), deflatedEntry("next.bin", next)}));

    const std::string printed = capturedStdout([&] {
        UnZipper reader(U(archive), U(dir / "out"));
        EXPECT_EQ(reader.ExtractCurrentFile(), Z_DATA_ERROR);
        EXPECT_TRUE(reader.ExtractFile(U("next.bin")));
    });
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(readFile(dir / "out/next.bin") == next);
}

}  // namespace
