#pragma once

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

}  // namespace detail
}  // namespace zip
}  // namespace orvel
