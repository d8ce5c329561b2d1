// CRC-32 of gzip and ZIP, computed by zlib.
#include <zip/zip.h>

#include <zlib.h>

namespace orvel {
namespace zip {

unsigned long CalculateCrc32(unsigned long crc, const unsigned char* data, int count)
{
    return crc32(crc, data, static_cast<uInt>(count));
}

}  // namespace zip
}  // namespace orvel
