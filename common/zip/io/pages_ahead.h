#pragma once

#include <atomic>
#include <cstddef>

#include <zip/io/worker_threads.h>

namespace orvel {
namespace zip {
namespace detail {

// Faults in the writable pages of data, front to back, in steps, until
// stop is set; false when the kernel cannot (no MADV_POPULATE_WRITE) or a
// page could not be had. What the pages hold is left as it is.
bool populatePages(unsigned char* data, std::size_t size, const std::atomic<bool>& stop);

// Faults in the pages of a fresh writable file mapping on a thread of its
// own, front to back, while the calling thread writes them: a first touch
// of each page traps into the kernel, which zeroes it, and that costs a
// one-call decoder about as much as decoding; another core takes it off
// the decoder's path. The pages are the file's either way, so this changes
// only when the work happens. Without a worker to spare, or a kernel that
// cannot populate pages (MADV_POPULATE_WRITE), it does nothing. Stops, and
// joins its thread, when it goes: before the mapping is unmapped.
class PagesAhead {
public:
    PagesAhead(unsigned char* data, std::size_t size);
    ~PagesAhead();
    PagesAhead(const PagesAhead&) = delete;
    PagesAhead& operator=(const PagesAhead&) = delete;

private:
    std::atomic<bool> stop_{false};
    WorkerThreads worker_;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
