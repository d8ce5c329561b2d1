#include <zip/io/large_buffer.h>

#include <sys/mman.h>

namespace orvel {
namespace zip {
namespace detail {

AddressRange hugePageRange(std::uintptr_t start, std::size_t length)
{
    if (length < kHugePageOutput || start > UINTPTR_MAX - length)
        return AddressRange();
    const std::uintptr_t mask = kHugePageSize - 1;
    // No overflow: start is at least kHugePageOutput below the top.
    const std::uintptr_t end = (start + length) & ~mask;
    const std::uintptr_t first = (start + mask) & ~mask;
    if (end <= first)
        return AddressRange();
    AddressRange range;
    range.start = first;
    range.length = static_cast<std::size_t>(end - first);
    return range;
}

void adviseHugePages(const void* area, std::size_t length)
{
#ifdef MADV_HUGEPAGE
    const AddressRange range = hugePageRange(reinterpret_cast<std::uintptr_t>(area), length);
    if (range.length > 0)
        ::madvise(reinterpret_cast<void*>(range.start), range.length, MADV_HUGEPAGE);
#else
    (void)area;
    (void)length;
#endif
}

std::vector<unsigned char> zeroedOutput(std::size_t size)
{
    std::vector<unsigned char> output;
    // One allocation, as the sized constructor makes, advised before the
    // zeros fault its pages in.
    output.reserve(size);
    adviseHugePages(output.data(), output.capacity());
    output.resize(size);
    return output;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
