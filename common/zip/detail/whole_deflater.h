#pragma once

#include <cstddef>
#include <memory>

#include <minizip/zip.h>

struct libdeflate_compressor;

namespace orvel {
namespace zip {
namespace detail {

// Compresses an entry of at most kWholeEntryLimit bytes in one libdeflate
// call and stores it through minizip's raw mode, with the settings,
// attributes and flags minizip gives the same level: only the compressed
// data differs from minizip's own, and at every level it is at most the
// size zlib gives. libdeflate compresses in about half of zlib's time.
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

    // Stores count bytes at data (prepared for) as the entry entryName: the
    // result of minizip's close, or of its open when it refused the entry
    // (then refused() is true and nothing was written).
    int add(zipFile archive, const char* entryName, const zip_fileinfo& info, const unsigned char* data,
            std::size_t count);

    bool refused() const { return refused_; }

private:
    struct CompressorDeleter {
        void operator()(libdeflate_compressor* compressor) const noexcept;
    };

    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor_;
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
