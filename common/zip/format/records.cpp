// Extra fields and ZIP64 values of ZIP headers.
#include <zip/format/records.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {
constexpr std::size_t kBlockHeader = 4;
}

bool ExtraField::isWellFormed() const
{
    std::size_t at = 0;
    // at never passes length, because a block is stepped over only once it is known to fit, so
    // this unsigned subtraction cannot wrap.
    while (length - at >= kBlockHeader) {
        const std::size_t blockLength = read16(data + at + 2);
        // In a field of 10 bytes the first block may declare up to 10 - 0 - 4 = 6.
        if (blockLength > length - at - kBlockHeader)
            return false;
        at += kBlockHeader + blockLength;
    }
    return true;
}

const unsigned char* ExtraField::find(std::uint16_t id, std::size_t* blockLength) const
{
    std::size_t at = 0;
    while (length - at >= kBlockHeader) {
        const std::size_t size = read16(data + at + 2);
        // The walk checks lengths itself, so blocks ahead of a broken one are still found.
        if (size > length - at - kBlockHeader)
            return nullptr;
        if (read16(data + at) == id) {
            *blockLength = size;
            return data + at + kBlockHeader;
        }
        at += kBlockHeader + size;
    }
    return nullptr;
}

Zip64Result applyZip64(const ExtraField& extra, bool hasOffset, Zip64Fields* fields)
{
    std::uint64_t* const marked[] = {&fields->uncompressedSize, &fields->compressedSize,
                                     hasOffset ? &fields->localHeaderOffset : nullptr};
    std::size_t blockLength = 0;
    const unsigned char* block = nullptr;
    std::size_t used = 0;
    Zip64Result result = Zip64Result::kNone;
    for (std::uint64_t* field : marked) {
        if (field == nullptr || *field != kZip64Marker32)
            continue;
        // Looked up once, at the first marked field, so a header with no marks needs no block.
        if (block == nullptr && (block = extra.find(kZip64ExtraId, &blockLength)) == nullptr)
            return Zip64Result::kMissing;
        // Unmarked fields take no room in the block. With all three marked and a 16-byte block,
        // the offset finds 0 bytes left: kMissing, though both sizes are already replaced.
        if (blockLength - used < 8)
            return Zip64Result::kMissing;
        *field = read64(block + used);
        used += 8;
        result = Zip64Result::kApplied;
    }
    return result;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
