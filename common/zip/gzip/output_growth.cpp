// Growing the array a gzip buffer is decoded into.
#include <zip/gzip/output_growth.h>

#include <algorithm>
#include <new>

#include <zip/io/large_buffer.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// Until the growth step is this large, the output grows by what it holds
// already, so small inputs that inflate far do not crawl through windows of
// a few bytes. The zeros that each growth writes stay in cache until the
// decoder overwrites them.
constexpr std::size_t kLargestEarlyGrowth = std::size_t{1} << 20;

}  // namespace

void reserveHint(std::uint64_t claimed, std::vector<unsigned char>* out)
{
    if (claimed <= out->capacity() || claimed > out->max_size())
        return;
    try {
        out->reserve(static_cast<std::size_t>(claimed));
        adviseHugePages(out->data(), out->capacity());
    } catch (const std::bad_alloc&) {
        // No room for the claim: growth will find out what is really needed.
    }
}

std::size_t firstOutputSize(std::uint64_t length, std::uint64_t claimed, std::size_t held)
{
    const std::size_t step = static_cast<std::size_t>(length >> 1);
    std::size_t initialSize = static_cast<std::size_t>(length) + step;
    if (claimed >= initialSize && claimed < kLargestEarlyGrowth && claimed <= length * kUnprovenExpansion)
        initialSize = static_cast<std::size_t>(claimed) + 1;
    return std::max(initialSize, held);
}

void growOutput(std::size_t produced, std::size_t step, std::vector<unsigned char>* out)
{
    std::size_t growth = std::max(step, std::min(produced, kLargestEarlyGrowth));
    if (out->capacity() > produced)
        growth = std::min(growth, out->capacity() - produced);
    else {
        out->reserve(std::max(out->capacity() * 2, produced + growth));
        adviseHugePages(out->data(), out->capacity());
    }
    out->resize(produced + growth);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
