// The decoder of each coding a method uses.
#include <zip/read/decoders/entry_decoder.h>

#include <zip/read/decoders/deflate_decoder.h>

namespace orvel {
namespace zip {
namespace detail {

std::unique_ptr<StreamDecoder> makeStreamDecoder(const MethodRow& method)
{
    switch (method.coding) {
        case Coding::kCopy:
            return nullptr;
        case Coding::kDeflate:
            return makeDeflateDecoder();
    }
    return nullptr;
}

OneCallDecoder oneCallDecoder(const MethodRow& method)
{
    switch (method.coding) {
        case Coding::kCopy:
            return nullptr;
        case Coding::kDeflate:
            return libdeflate_deflate_decompress_ex;
    }
    return nullptr;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
