// Deflated entries whose stored sizes are both at most kWholeEntryLimit are
// inflated in one libdeflate call. Whatever is wrong with such an entry,
// the result, the bytes that reach a file or a stream and the destructor's
// report must be those of reading it without libdeflate: minizip, called
// directly here, is the control. A buffer (new, or reused with other bytes
// in it) gets the bytes of a success, and a failure leaves it as it was. One difference is intended:
// libdeflate decodes a few blocks that zlib refuses (more literal/length or distance codes declared, or used,
// than deflate defines; the unassigned codeword of a one-code distance
// code). When such an entry's data has its stored CRC-32 and length, it is
// what its writer stored, and it is extracted; the rows that say so fail
// without the whole-entry reading.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <minizip/unzip.h>
#include <zlib.h>

#include <zip/format/whole_entry.h>
#include <zip/zip.h>

#include "support/minizip_control.h"
#include "support/reader_sinks.h"
#include "support/test_support.h"
#include "support/zip_builder.h"
#include "support/zlib_control.h"

using namespace kestova_test;
using orvel::zip::detail::kWholeEntryLimit;

namespace {

const char kName[] = "entry.bin";
constexpr std::size_t kLimit = static_cast<std::size_t>(kWholeEntryLimit);

// Deflate's bits, least significant first; Huffman codes go most
// significant bit first.
class BitWriter {
public:
    void bits(std::uint32_t value, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            put((value >> i) & 1);
    }
    void code(std::uint32_t code, unsigned length)
    {
        for (unsigned i = length; i-- > 0;)
            put((code >> i) & 1);
    }
    void alignToByte()
    {
        while (used_ != 0)
            put(0);
    }
    void append(const Bytes& bytes)
    {
        alignToByte();
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }
    Bytes finish()
    {
        alignToByte();
        return out_;
    }

private:
    void put(unsigned bit)
    {
        if (used_ == 0)
            out_.push_back(0);
        out_.back() |= static_cast<unsigned char>(bit << used_);
        used_ = (used_ + 1) % 8;
    }
    Bytes out_;
    unsigned used_ = 0;
};

// A stored block of at most 65,535 bytes, not the last.
void putStoredBlock(BitWriter* out, const Bytes& data)
{
    out->bits(0, 1);  // BFINAL: more blocks follow
    out->bits(0, 2);  // BTYPE 0: stored
    out->alignToByte();
    const auto length = static_cast<std::uint32_t>(data.size());
    out->bits(length, 16);            // LEN
    out->bits(~length & 0xFFFF, 16);  // NLEN
    out->append(data);
}

// The header of the last block, with Huffman codes of its own: it declares
// litlenCount literal/length codes (deflate defines 286) and distanceCount
// distance codes (it defines 30), of which only the first has a length (one
// bit: the codeword 0). zlib refuses the header past 286 or 30; libdeflate
// decodes it. Returns how many literal/length codes are 8 bits long.
unsigned putHeaderDeclaring(BitWriter* out, unsigned litlenCount, unsigned distanceCount)
{
    out->bits(1, 1);                  // BFINAL: the last block
    out->bits(2, 2);                  // BTYPE 2: codes of its own
    out->bits(litlenCount - 257, 5);  // HLIT
    out->bits(distanceCount - 1, 5);  // HDIST
    out->bits(18 - 4, 4);             // HCLEN: 18 code-length code lengths follow
    // The code-length code: lengths 0, 1, 8 and 9, two bits each (codes
    // 00, 01, 10, 11), given in deflate's order.
    const unsigned order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (const unsigned symbol : order)
        out->bits(symbol == 0 || symbol == 1 || symbol == 8 || symbol == 9 ? 2 : 0, 3);
    auto length = [out](unsigned value) {
        out->code(value == 0 ? 0 : value == 1 ? 1 : value == 8 ? 2 : 3, 2);
    };
    // A complete literal/length code: the first eightBit symbols 8 bits
    // long (codes 0 upward), the rest 9 bits (codes from eightBit * 2).
    const unsigned eightBit = 512 - litlenCount;
    for (unsigned symbol = 0; symbol < litlenCount; ++symbol)
        length(symbol < eightBit ? 8 : 9);
    for (unsigned symbol = 0; symbol < distanceCount; ++symbol)
        length(symbol == 0 ? 1 : 0);
    return eightBit;
}

// One literal/length symbol in the code putHeaderDeclaring made.
void putLitlen(BitWriter* out, unsigned eightBit, unsigned symbol)
{
    if (symbol < eightBit)
        out->code(symbol, 8);
    else
        out->code(eightBit * 2 + (symbol - eightBit), 9);
}

// The last block, declaring the given code counts, encoding literals (each
// below 224) and the end of the block.
void putBlockDeclaring(BitWriter* out, unsigned litlenCount, unsigned distanceCount,
                       const std::string& literals)
{
    const unsigned eightBit = putHeaderDeclaring(out, litlenCount, distanceCount);
    for (const char c : literals)
        putLitlen(out, eightBit, static_cast<unsigned char>(c));
    putLitlen(out, eightBit, 256);  // end of block
}

// history (at least 24,577 bytes) as a stored block, then a last block of
// deflate's fixed codes copying its first three bytes with distance code
// 30 (distance 24,577), a code deflate does not define: zlib refuses it,
// libdeflate reads it like the codes before it.
Bytes fixedBlockWithDistanceCode30(const Bytes& history)
{
    BitWriter out;
    putStoredBlock(&out, history);
    out.bits(1, 1);   // BFINAL
    out.bits(1, 2);   // BTYPE 1: fixed codes
    out.code(1, 7);   // length symbol 257: three bytes
    out.code(30, 5);  // distance symbol 30
    out.bits(0, 13);  // its 13 extra bits: distance 24,577
    out.code(0, 7);   // end of block
    return out.finish();
}

// data deflated at level, ending on a byte boundary without a last block,
// so that another block can follow.
Bytes deflatedPrefix(const Bytes& data, int level)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&stream, data.size()) + 64);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_SYNC_FLUSH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// An entry and the content its data decodes to, when it decodes.
struct Made {
    BuiltEntry entry;
    Bytes content;
};

// A deflated entry of content whose data is given.
Made entryOf(const Bytes& content, const Bytes& data)
{
    BuiltEntry entry = deflatedEntry(kName, Bytes());
    entry.data = data;
    entry.crc = crcOf(content);
    entry.compressedSize = static_cast<std::uint32_t>(data.size());
    entry.uncompressedSize = static_cast<std::uint32_t>(content.size());
    return {entry, content};
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// "hello " stored, then "hi" in a block declaring the given code counts.
Made helloDeclaring(unsigned litlenCount, unsigned distanceCount)
{
    BitWriter out;
    putStoredBlock(&out, textBytes("hello "));
    putBlockDeclaring(&out, litlenCount, distanceCount, "hi");
    return entryOf(textBytes("hello hi"), out.finish());
}

// "abc", then a copy of three bytes at distance 1 ("ccc") whose distance
// is the codeword 1 of a distance code that has only the codeword 0: zlib
// refuses it, libdeflate reads it as the one distance there is.
Made distanceCodewordNotAssigned()
{
    BitWriter out;
    const unsigned eightBit = putHeaderDeclaring(&out, 286, 1);
    for (const char c : std::string("abc"))
        putLitlen(&out, eightBit, static_cast<unsigned char>(c));
    putLitlen(&out, eightBit, 257);  // length 3
    out.bits(1, 1);                  // the distance: codeword 1, assigned to nothing
    putLitlen(&out, eightBit, 256);  // end of block
    return entryOf(textBytes("abcccc"), out.finish());
}

// prefix deflated at level, then "hi" in a block declaring 288 codes.
Made prefixThen288Codes(const Bytes& prefix, int level)
{
    BitWriter out;
    putBlockDeclaring(&out, 288, 1, "hi");
    return entryOf(concat(prefix, textBytes("hi")), concat(deflatedPrefix(prefix, level), out.finish()));
}

// Content that deflates to about half its size.
Bytes content(std::size_t size)
{
    return pseudoRandomBytes(size, 17, 40);
}

Made withWrongCrc(Made made)
{
    made.entry.crc ^= 1;
    return made;
}

Made withZip64Sizes(Made made)
{
    made.entry = withZip64(made.entry, kZip64Sizes, kZip64Sizes);
    return made;
}

// What the entry's reading must give.
enum class Expect {
    kAsMinizip,     // minizip's result, bytes and report, whatever they are
    kExtracted,     // its content, everywhere, where minizip fails
    kAsDirectRead,  // a ZIP64 entry within one window: raw inflate's result
    // Past the limit: its content in files, which libdeflate inflates
    // straight from the archive when no progress is reported; minizip's
    // result in streams and buffers.
    kExtractedToFiles,
};

// The control's reading: its result, the bytes a file or a stream gets,
// and what the destructor prints.
struct Control {
    int result = UNZ_OK;
    Bytes pieces;
    std::string printed;
};

// minizip in 8 KiB pieces from the start.
Control minizipControl(const std::string& archive)
{
    const MinizipReading reading = readFirstEntryInPieces(archive);
    Control control;
    control.result = reading.result;
    control.pieces = reading.bytes;
    control.printed = reading.printed;
    return control;
}

// For a ZIP64 entry (minizip cannot read one) within one window: its data
// inflated raw in one call; a file or a stream gets nothing unless all of
// it matches.
Control directControl(const BuiltEntry& entry)
{
    Control control;
    Bytes out(entry.uncompressedSize);
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    inflateInit2(&stream, -MAX_WBITS);
    stream.next_in = const_cast<Bytef*>(entry.data.data());
    stream.avail_in = static_cast<uInt>(entry.data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    if (status != Z_STREAM_END && status != Z_BUF_ERROR)
        control.result = status;
    else
        control.result =
            crcOf(out) == entry.crc && out.size() == entry.uncompressedSize ? UNZ_OK : UNZ_CRCERROR;
    if (control.result == UNZ_OK)
        control.pieces = out;
    return control;
}

// The entry's content through every sink, with nothing printed.
Control contentControl(const Bytes& content)
{
    Control control;
    control.pieces = content;
    return control;
}

// Builds the archive of made, works out what each sink must get, and
// compares.
void checkEverySink(const TempDir& dir, const Made& made, Expect expect)
{
    const std::string archive = dir / "entry.zip";
    writeFile(archive, buildZip({made.entry}));
    const std::size_t size = made.entry.uncompressedSize;

    Control control;
    Control fileControl;
    switch (expect) {
        case Expect::kExtractedToFiles:
            ASSERT_EQ(crcOf(made.content), made.entry.crc);
            fileControl = contentControl(made.content);
            control = minizipControl(archive);
            ASSERT_NE(control.result, UNZ_OK) << "minizip reads this entry: no difference";
            break;
        case Expect::kAsMinizip:
            control = minizipControl(archive);
            break;
        case Expect::kAsDirectRead:
            control = directControl(made.entry);
            break;
        case Expect::kExtracted:
            if (made.entry.localZip64 == kZip64None) {
                EXPECT_NE(minizipControl(archive).result, UNZ_OK)
                    << "minizip reads this entry: no difference";
            }
            ASSERT_EQ(crcOf(made.content), made.entry.crc);
            control = contentControl(made.content);
            break;
    }

    const Control streamControl = control;
    for (const Sink sink : everySink()) {
        SCOPED_TRACE(sinkName(sink));
        control = expect == Expect::kExtractedToFiles && !isBuffer(sink) && sink != Sink::kStream
                      ? fileControl
                      : streamControl;
        const std::string destination = dir / ("out-" + std::to_string(static_cast<int>(sink)));
        const SinkReading got = readThroughSink(sink, archive, kName, destination, size);
        EXPECT_EQ(got.ok, control.result == UNZ_OK);
        if (sink == Sink::kCurrentFile) {
            EXPECT_EQ(got.code, control.result);
        }
        const Bytes expected =
            isBuffer(sink) && control.result != UNZ_OK ? priorBuffer(sink, size) : control.pieces;
        EXPECT_TRUE(got.bytes == expected)
            << "got " << got.bytes.size() << " bytes, expected " << expected.size();
        EXPECT_EQ(got.printed, control.printed);
    }
}

std::string testName(const char* text)
{
    std::string name;
    for (const char* c = text; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// Entries that only libdeflate decodes, and where that stops counting.
struct Case {
    const char* name;
    std::function<Made()> made;
    Expect expect;
    // Megabytes at the limit: under valgrind each takes minutes, and the
    // small rows exercise the same code.
    bool atTheLimit = false;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

const Case kCases[] = {
    {"declares 288 literal/length codes", [] { return helloDeclaring(288, 1); }, Expect::kExtracted},
    {"declares 287 literal/length codes", [] { return helloDeclaring(287, 1); }, Expect::kExtracted},
    {"declares 32 distance codes", [] { return helloDeclaring(286, 32); }, Expect::kExtracted},
    {"uses the unassigned codeword of a one-code distance code", [] { return distanceCodewordNotAssigned(); },
     Expect::kExtracted},
    {"uses distance code 30",
     [] {
         const Bytes history = content(24577);
         return entryOf(concat(history, Bytes(history.begin(), history.begin() + 3)),
                        fixedBlockWithDistanceCode30(history));
     },
     Expect::kExtracted},
    {"declares 288 codes after more than a window", [] { return prefixThen288Codes(content(300000), 6); },
     Expect::kExtracted},
    {"declares 288 codes, exactly the limit", [] { return prefixThen288Codes(content(kLimit - 2), 1); },
     Expect::kExtracted, true},
    {"declares 288 codes, ZIP64 sizes", [] { return withZip64Sizes(helloDeclaring(288, 1)); },
     Expect::kExtracted},
    {"declares 288 codes, wrong CRC", [] { return withWrongCrc(helloDeclaring(288, 1)); },
     Expect::kAsMinizip},
    {"declares 288 codes, one byte over the limit", [] { return prefixThen288Codes(content(kLimit - 1), 1); },
     Expect::kExtractedToFiles, true},
    // Stored blocks: the compressed size passes the limit, the other does not.
    {"declares 288 codes, compressed size over the limit",
     [] { return prefixThen288Codes(content(kLimit - 2), 0); }, Expect::kAsMinizip, true},
    {"declares 288 codes, ZIP64 sizes, wrong CRC",
     [] { return withZip64Sizes(withWrongCrc(helloDeclaring(288, 1))); }, Expect::kAsDirectRead},
};

class WholeEntryTest : public ::testing::TestWithParam<Case> {
protected:
    TempDir dir_;
};

TEST_P(WholeEntryTest, ExtractsWhatOnlyLibdeflateDecodesWhenItsCrcMatches)
{
    if (GetParam().atTheLimit && underValgrind())
        GTEST_SKIP() << "megabytes at the limit: the sanitizer build runs this row";
    checkEverySink(dir_, GetParam().made(), GetParam().expect);
}

INSTANTIATE_TEST_SUITE_P(Cases, WholeEntryTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return testName(info.param.name);
                         });

// Every way the one call can fail hands the entry to its usual reading,
// for an entry read through minizip and for one larger than a window, read
// straight from the file before minizip.
struct Damage {
    const char* name;
    std::function<void(BuiltEntry*)> change;
};

void PrintTo(const Damage& d, std::ostream* out)
{
    *out << d.name;
}

const Damage kDamages[] = {
    {"intact", [](BuiltEntry*) {}},
    {"compressed data cut short",
     [](BuiltEntry* e) {
         e->data.resize(e->data.size() / 2);
         e->compressedSize = static_cast<std::uint32_t>(e->data.size());
     }},
    {"a byte flipped in the middle", [](BuiltEntry* e) { e->data[e->data.size() / 2] ^= 0x10; }},
    {"wrong CRC", [](BuiltEntry* e) { e->crc ^= 1; }},
    {"stored size one too small", [](BuiltEntry* e) { e->uncompressedSize -= 1; }},
    {"stored size one too large", [](BuiltEntry* e) { e->uncompressedSize += 1; }},
    {"compressed size too small", [](BuiltEntry* e) { e->compressedSize /= 2; }},
};

class WholeEntryFallbackTest : public ::testing::TestWithParam<std::tuple<Damage, std::size_t>> {
protected:
    TempDir dir_;
};

TEST_P(WholeEntryFallbackTest, ReadsAsWithoutLibdeflate)
{
    const Damage& damage = std::get<0>(GetParam());
    Made made{deflatedEntry(kName, content(std::get<1>(GetParam()))), Bytes()};
    damage.change(&made.entry);
    checkEverySink(dir_, made, Expect::kAsMinizip);
}

INSTANTIATE_TEST_SUITE_P(Damages, WholeEntryFallbackTest,
                         ::testing::Combine(::testing::ValuesIn(kDamages),
                                            ::testing::Values(std::size_t{100000}, std::size_t{700000})),
                         [](const ::testing::TestParamInfo<std::tuple<Damage, std::size_t>>& info) {
                             return testName(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
