#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <zip/write/whole_deflater.h>
#include <zip/format/whole_entry.h>
#include <zip/io/worker_threads.h>

namespace orvel {
namespace zip {
namespace detail {

// A file read whole and compressed by a worker, with the status it had
// when it was opened.
struct PrefetchedEntry {
    struct stat status;
    std::unique_ptr<unsigned char[]> memory;  // holds entry.data
    CompressedEntry entry;
};

// Reads and compresses the files of a folder tree ahead of the thread that
// writes them, on worker threads, so that compressing one file overlaps
// with writing and compressing others. The writer takes the files in list
// order; each one's result is exactly what compressing it in that thread
// would have given, so the archive does not depend on the threads.
//
// Only regular files of up to kWholeEntryLimit bytes are prepared; for the
// rest, and whenever anything goes wrong (unreadable, grown, out of
// memory), the writer gets nothing and handles the file itself. Files read
// ahead and their compressed forms hold at most kPrefetchBudget bytes.
class EntryPrefetcher {
public:
    // Prepares paths (UTF-8; an empty one is skipped) at zlibLevel, with
    // up to threads workers.
    EntryPrefetcher(std::vector<std::string> paths, int zlibLevel, unsigned threads);
    ~EntryPrefetcher();
    EntryPrefetcher(const EntryPrefetcher&) = delete;
    EntryPrefetcher& operator=(const EntryPrefetcher&) = delete;

    // The writer is at path: the file prepared for it, waiting for it if
    // need be, or null when it was not prepared or the writer is not at it.
    std::unique_ptr<PrefetchedEntry> take(const std::string& path);

    // The writer is done with the current path, taken or not.
    void advance();

    // The largest number of bytes held at once, for tests.
    std::size_t peakHeld() const;

private:
    struct Slot {
        std::size_t cost = 0;  // bytes held for it while prepared
        bool ready = false;
        std::unique_ptr<PrefetchedEntry> prepared;
    };

    void work();
    std::unique_ptr<PrefetchedEntry> prepare(std::size_t index, libdeflate_compressor* compressor,
                                             std::unique_lock<std::mutex>& lock);
    bool reserve(std::size_t index, std::size_t cost, std::unique_lock<std::mutex>& lock);
    void waitReady(std::unique_lock<std::mutex>& lock);

    const std::vector<std::string> paths_;
    const int level_;
    std::vector<Slot> slots_;
    WorkerThreads workers_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::size_t nextClaim_ = 0;    // the next path a worker takes up
    std::size_t nextReserve_ = 0;  // memory is reserved in list order
    std::size_t held_ = 0;
    std::size_t peakHeld_ = 0;
    std::size_t current_ = 0;  // the path the writer is at
};

// Bytes of files and compressed data the workers may hold at once: room for
// an entry at the whole-entry limit with its compressed form (a little more
// than the entry), so that with the workers' compressors and the writer's
// stream the library stays well under 32 MB.
constexpr std::size_t kPrefetchBudget = 2 * kWholeEntryLimit + (std::size_t{1} << 20);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
