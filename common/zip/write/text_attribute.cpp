// zlib's text-or-binary classification, without deflating the data.
//
// zlib classifies by the byte values of the literals in the first block it
// emits. The first occurrence of any byte value is always a literal (a
// match only repeats bytes seen before it), so the values among those
// literals are exactly the values in the stretch of data the block covers.
// That stretch holds a fixed number of symbols, each of one to 258 bytes:
// where the values in its shortest and longest possible extents give the
// same answer, that is zlib's; only then does zlib itself have to tell.
#include <zip/write/text_attribute.h>

#include <algorithm>

#include <zlib.h>

#include <zip/io/zlib_stream.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// Symbols in zlib's first block at memory level 8: its literal buffer of
// 1 << (8 + 6) entries, less one.
constexpr std::size_t kFirstBlockSymbols = (std::size_t{1} << 14) - 1;
constexpr std::size_t kLongestMatch = 258;

enum class Kind {
    kBinary,     // no value that decides
    kText,       // a text value and no binary one
    kBlackList,  // a control value zlib takes for binary, whatever else is there
};

// zlib's rule (detect_data_type) over the set of byte values seen.
Kind classify(const bool (&seen)[256])
{
    // Values 0-6, 14-25 and 28-31 mark binary data.
    constexpr unsigned long kBlackList = 0xf3ffc07fUL;
    for (unsigned value = 0; value < 32; ++value) {
        if (((kBlackList >> value) & 1) != 0 && seen[value])
            return Kind::kBlackList;
    }
    if (seen[9] || seen[10] || seen[13])  // tab, line feed, carriage return
        return Kind::kText;
    for (unsigned value = 32; value < 256; ++value) {
        if (seen[value])
            return Kind::kText;
    }
    return Kind::kBinary;
}

void markValues(const unsigned char* data, std::size_t count, bool (&seen)[256])
{
    for (std::size_t i = 0; i < count; ++i)
        seen[data[i]] = true;
}

// Deflates stream's input with flush until zlib has classified it, or can
// go no further, throwing the output away into discarded: whether zlib
// calls it text.
bool deflateUntilClassified(z_stream* stream, unsigned char* discarded, std::size_t room, int flush)
{
    int status = Z_OK;
    while (stream->data_type == Z_UNKNOWN && status == Z_OK) {
        stream->next_out = discarded;
        stream->avail_out = static_cast<uInt>(room);
        status = deflate(stream, flush);
    }
    return stream->data_type == Z_TEXT;
}

// Deflates until zlib has classified the data; output is thrown away. The
// first block ends within longest bytes, so zlib needs only those and a
// little more, for the lookahead it wants before it goes on matching.
bool zlibMarksAsText(const unsigned char* data, std::size_t count, std::size_t longest, int level)
{
    constexpr std::size_t kLookahead = 1024;
    const std::size_t given = std::min(count, longest + kLookahead);
    const int flush = given == count ? Z_FINISH : Z_NO_FLUSH;
    DeflateStream deflater(level, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (!deflater.ready())
        return false;
    z_stream* stream = deflater.get();
    unsigned char discarded[16384];
    stream->next_in = const_cast<Bytef*>(data);
    stream->avail_in = static_cast<uInt>(given);
    return deflateUntilClassified(stream, discarded, sizeof discarded, flush);
}

}  // namespace

bool deflateMarksAsText(const unsigned char* data, std::size_t count, int level)
{
    if (level == 0)
        return false;
    bool seen[256] = {};
    const std::size_t shortest = std::min(count, kFirstBlockSymbols);
    markValues(data, shortest, seen);
    const Kind least = classify(seen);
    if (least == Kind::kBlackList || shortest == count)
        return least == Kind::kText;
    const std::size_t longest = std::min(count, kFirstBlockSymbols * kLongestMatch);
    markValues(data + shortest, longest - shortest, seen);
    const Kind most = classify(seen);
    if (most == least)
        return most == Kind::kText;
    return zlibMarksAsText(data, count, longest, level);
}

bool TextClassifier::start(int level)
{
    return stream_.start(level, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
}

void TextClassifier::add(const unsigned char* data, std::size_t count)
{
    z_stream& stream = *stream_.get();
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(count);
    while (stream.avail_in > 0 && stream.data_type == Z_UNKNOWN) {
        stream.next_out = discarded_;
        stream.avail_out = sizeof discarded_;
        if (deflate(&stream, Z_NO_FLUSH) != Z_OK)
            break;
    }
    stream.next_in = nullptr;
    stream.avail_in = 0;
}

bool TextClassifier::marksAsText()
{
    return deflateUntilClassified(stream_.get(), discarded_, sizeof discarded_, Z_FINISH);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
