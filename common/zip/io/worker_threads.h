#pragma once

#include <exception>
#include <thread>
#include <vector>

namespace orvel {
namespace zip {
namespace detail {

// The most worker threads one call starts: past four, a desktop machine's
// disk and memory, not its cores, bound every job the library has.
constexpr unsigned kMostWorkerThreads = 4;

// How many worker threads a call may start in this process: one per core it
// may run on (a container or taskset may allow fewer than the machine has),
// at most kMostWorkerThreads, and none on a single core, where a worker
// would only take turns with the calling thread.
unsigned workerThreadsForThisProcess();

// The worker threads of one call, each joined before the call returns. A
// thread the system will not start (no memory, no thread left) is simply
// not there: those that started share the work, and with none the calling
// thread does it all.
class WorkerThreads {
public:
    WorkerThreads() = default;
    ~WorkerThreads() { join(); }
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Starts up to count threads, the i-th running work(i).
    template <typename Work>
    void start(unsigned count, const Work& work)
    {
        try {
            threads_.reserve(count);
            for (unsigned i = 0; i < count; ++i)
                threads_.emplace_back(work, i);
        } catch (const std::exception&) {
            // Nothing may leave here while a thread runs, or its unjoined
            // object would end the process.
        }
    }

    bool empty() const { return threads_.empty(); }

    // Waits for every thread to end, once their owner has told them to
    // stop; none is left after it.
    void join()
    {
        for (std::thread& thread : threads_)
            thread.join();
        threads_.clear();
    }

private:
    std::vector<std::thread> threads_;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
