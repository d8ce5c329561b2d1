#pragma once

#include <memory>

#include <libdeflate.h>

namespace orvel {
namespace zip {
namespace detail {

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const noexcept
    {
        libdeflate_free_compressor(compressor);
    }
};

// Owns a libdeflate compressor.
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* decompressor) const noexcept
    {
        libdeflate_free_decompressor(decompressor);
    }
};

// Owns a libdeflate decompressor.
using Decompressor = std::unique_ptr<libdeflate_decompressor, DecompressorDeleter>;

}  // namespace detail
}  // namespace zip
}  // namespace orvel
