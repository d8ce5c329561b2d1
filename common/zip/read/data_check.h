#pragma once

#include <cstddef>
#include <cstdint>

#include <libdeflate.h>

#include <zip/format/central_directory.h>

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
        // zlib's crc32, computed faster.
        crc_ = libdeflate_crc32(crc_, data, count);
    }

    // True when the data seen so far is exactly the entry's stored data.
    bool matches(const EntryRecord& entry) const
    {
        return crc_ == entry.crc && bytes_ == entry.uncompressedSize;
    }

private:
    std::uint32_t crc_ = 0;  // the CRC-32 of no bytes
    std::uint64_t bytes_ = 0;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
