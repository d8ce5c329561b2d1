/*
 * Derives a call's worker count from the cores its affinity mask allows.
 */
#include <zip/io/worker_threads.h>

#include <sched.h>

#include <algorithm>
#include <thread>

namespace orvel {
namespace zip {
namespace detail {

unsigned workerThreadsForThisProcess()
{
    unsigned cores = std::thread::hardware_concurrency();
#ifdef __linux__
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cores = static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    // Zero, hardware_concurrency's answer for unknown, gives no workers; 3 cores give 3, 16 give
    // 4.
    return cores < 2 ? 0 : std::min(cores, kMostWorkerThreads);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
