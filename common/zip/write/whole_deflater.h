#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <minizip/zip.h>

#include <zip/write/entry_header.h>

#include <zip/io/libdeflate_codec.h>

namespace orvel {
namespace zip {
namespace detail {

// A compressor for zlib's level (0, 1, 9 or Z_DEFAULT_COMPRESSION) at the
// libdeflate level that matches it; null without memory.
Compressor makeCompressor(int zlibLevel);

// An entry's data compressed whole, with what storing it takes.
struct CompressedEntry {
    const unsigned char* data = nullptr;  // the deflated bytes
    std::size_t size = 0;                 // how many
    std::size_t count = 0;                // the entry's own size
    std::uint32_t crc = 0;
    bool text = false;  // zlib's "text" attribute for the data
};

// Compresses count bytes at data with compressor, made for zlibLevel, into
// output, which holds libdeflate_deflate_compress_bound(compressor, count)
// bytes: with that room the call cannot fail.
CompressedEntry compressWhole(libdeflate_compressor* compressor, int zlibLevel, const unsigned char* data,
                              std::size_t count, unsigned char* output, std::size_t room);

// Stores entry with header through minizip's raw mode, with the settings
// minizip gives its level: the result of minizip's close, or of its open
// when it refused the entry (*refused is then true and nothing was
// written).
int storeWhole(zipFile archive, const EntryHeader& header, const CompressedEntry& entry, bool* refused);

// Compresses an entry of at most kWholeEntryLimit bytes in one libdeflate
// call and stores it through minizip's raw mode, with the settings,
// attributes and flags minizip gives the same level: only the compressed
// data differs from minizip's own, and at every level it is at most the
// size zlib gives on ordinary data (on repetitive data, see zip.h).
// libdeflate compresses in about half of zlib's time.
//
// The compressor and the memory for the data are kept from one entry to the
// next; the memory grows to the largest entry seen.
class WholeDeflater {
public:
    WholeDeflater() = default;
    ~WholeDeflater();
    WholeDeflater(const WholeDeflater&) = delete;
    WholeDeflater& operator=(const WholeDeflater&) = delete;

    // Room for count bytes of an entry's data, to be read into before add();
    // null without memory.
    unsigned char* inputArea(std::size_t count);
    const unsigned char* input() const { return input_.get(); }

    // Makes ready to compress count bytes at zlib level level (0, 1, 9 or
    // Z_DEFAULT_COMPRESSION); false without memory, and the entry must then
    // be deflated another way.
    bool prepare(int level, std::size_t count);

    // Stores count bytes at data (prepared for at header's level) as an
    // entry with header: the
    // result of minizip's close, or of its open when it refused the entry
    // (then refused() is true and nothing was written).
    int add(zipFile archive, const EntryHeader& header, const unsigned char* data, std::size_t count);

    bool refused() const { return refused_; }

    // Gives back the memory for the data, kept otherwise for the next entry.
    void release();

private:
    Compressor compressor_;
    int level_ = 0;  // zlib's level the compressor was made for
    std::unique_ptr<unsigned char[]> input_;
    std::size_t inputSize_ = 0;
    std::unique_ptr<unsigned char[]> output_;
    std::size_t outputSize_ = 0;
    bool refused_ = false;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
