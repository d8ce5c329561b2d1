#pragma once

#include <memory>

#include <libdeflate.h>

namespace orvel {
namespace zip {
namespace detail {

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* decompressor) const
    {
        libdeflate_free_decompressor(decompressor);
    }
};

// Owns a libdeflate decompressor.
using Decompressor = std::unique_ptr<libdeflate_decompressor, DecompressorDeleter>;

}  // namespace detail
}  // namespace zip
}  // namespace orvel
