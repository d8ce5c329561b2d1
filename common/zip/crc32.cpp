// CRC-32 of gzip and ZIP. libdeflate computes the same function as zlib's
// crc32, several times faster (carry-less multiplication where the CPU has
// it).
#include <zip/zip.h>

#include <cstdint>

#include <libdeflate.h>

namespace orvel {
namespace zip {

unsigned long CalculateCrc32(unsigned long crc, const unsigned char* data, int count)
{
    // As zlib: no data gives 0, the CRC is taken modulo 2^32, and the count
    // is read as unsigned.
    if (data == nullptr)
        return 0;
    return libdeflate_crc32(static_cast<std::uint32_t>(crc), data, static_cast<unsigned>(count));
}

}  // namespace zip
}  // namespace orvel
