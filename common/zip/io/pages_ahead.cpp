#include <zip/io/pages_ahead.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include <zip/io/worker_threads.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// Small enough that a stop is seen soon, large enough that a call costs
// little beside the faults it makes.
constexpr std::size_t kPopulateStep = std::size_t{4} << 20;

}  // namespace

bool populatePages(unsigned char* data, std::size_t size, const std::atomic<bool>& stop)
{
#ifdef MADV_POPULATE_WRITE
    // madvise works on whole pages: from the first page boundary inside.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t end = start + size;
    for (std::uintptr_t at = first; at < end && !stop; at += kPopulateStep) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uintptr_t>(kPopulateStep, end - at));
        if (::madvise(reinterpret_cast<void*>(at), length, MADV_POPULATE_WRITE) != 0)
            return false;
    }
    return true;
#else
    (void)data;
    (void)size;
    (void)stop;
    return false;
#endif
}

PagesAhead::PagesAhead(unsigned char* data, std::size_t size)
{
#ifdef MADV_POPULATE_WRITE
    if (data == nullptr || size < kPopulateStep || workerThreadsForThisProcess() == 0)
        return;
    // A kernel that cannot, a page that cannot be had, or no thread: the
    // decoder faults what is left in itself, and meets the same failure
    // there if it is real.
    worker_.start(1, [this, data, size](unsigned) { (void)populatePages(data, size, stop_); });
#else
    (void)data;
    (void)size;
#endif
}

PagesAhead::~PagesAhead()
{
    stop_ = true;
    worker_.join();
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
