#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <minizip/unzip.h>
#include <zlib.h>

namespace orvel {
namespace zip {
namespace detail {

// CRC-32 and byte count of an entry's data as it flows past, to compare with
// what the archive stores. minizip alone misses data that ends early.
class DataCheck {
public:
    void add(const unsigned char* data, std::size_t count)
    {
        bytes_ += count;
        while (count > 0) {
            // crc32 takes its length as a uInt.
            const std::size_t piece = std::min<std::size_t>(count, kLargestPiece);
            crc_ = crc32(crc_, data, static_cast<uInt>(piece));
            data += piece;
            count -= piece;
        }
    }

    // True when the data seen so far is exactly the entry's stored data.
    bool matches(const unz_file_info& info) const
    {
        return crc_ == info.crc && bytes_ == info.uncompressed_size;
    }

private:
    static constexpr std::size_t kLargestPiece = std::size_t{1} << 30;

    uLong crc_ = 0;  // crc32 of no bytes
    std::uint64_t bytes_ = 0;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
