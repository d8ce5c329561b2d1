// The compression methods we read, and what each one's data allows.
#include <zip/format/entry_methods.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// A new method is one row here and its decoder in read/decoders.
constexpr MethodRow kMethods[] = {
    {kMethodStored, Coding::kCopy, 1, 0, false},
    {kMethodDeflated, Coding::kDeflate, kDeflateMostExpansion, kDeflateSlack, true},
};

// Entries of other methods are refused before their sizes matter; they are
// judged by deflate's bound, as they always were.
constexpr const MethodRow& kUnknownMethodBound = kMethods[1];

}  // namespace

const MethodRow* findMethod(std::uint16_t method)
{
    for (const MethodRow& row : kMethods) {
        if (row.id == method)
            return &row;
    }
    return nullptr;
}

bool sizesArePlausible(const EntryRecord& entry, std::uint64_t archiveSize)
{
    const std::uint64_t compressed = entry.compressedSize;
    const std::uint64_t uncompressed = entry.uncompressedSize;
    if (archiveSize != 0 && compressed > archiveSize)
        return false;
    const MethodRow* found = findMethod(entry.method);
    const MethodRow& method = found != nullptr ? *found : kUnknownMethodBound;
    // Past this the bound exceeds every 64-bit size.
    if (compressed > (UINT64_MAX - method.slack) / method.mostExpansion)
        return true;
    return uncompressed <= compressed * method.mostExpansion + method.slack;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
