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
    // Empty data leaves the running value as it is, whatever the pointer;
    // missing data gives 0, as zlib gives. The CRC is taken modulo 2^32 and
    // the count is read as unsigned, as zlib reads them.
    if (count == 0)
        return static_cast<std::uint32_t>(crc);
    if (data == nullptr)
        return 0;
    return libdeflate_crc32(static_cast<std::uint32_t>(crc), data, static_cast<unsigned>(count));
}

}  // namespace zip
}  // namespace orvel
