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
    // As zlib: no data gives 0 (callers take crc32(0, NULL, 0) for the start
    // value), and the CRC is taken modulo 2^32. A negative count is no data
    // at all: read as unsigned it would run billions of bytes past the end.
    if (data == nullptr)
        return 0;
    if (count <= 0)
        return static_cast<std::uint32_t>(crc);
    return libdeflate_crc32(static_cast<std::uint32_t>(crc), data, static_cast<unsigned>(count));
}

unsigned long CalculateCrc32(unsigned long crc, const unsigned char* data, int count, Error* error)
{
    if (error != nullptr) {
        const bool refused = count < 0 || (data == nullptr && count > 0);
        *error = Error();
        if (refused)
            error->code = ErrorCode::InvalidArgument;
    }
    return CalculateCrc32(crc, data, count);
}

}  // namespace zip
}  // namespace orvel
