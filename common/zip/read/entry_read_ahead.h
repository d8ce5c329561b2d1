#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <libdeflate.h>

#include <zip/format/central_directory.h>
#include <zip/format/whole_entry.h>
#include <zip/read/data_check.h>
#include <zip/read/direct_read.h>
#include <zip/read/entry_sink.h>
#include <zip/io/worker_threads.h>

namespace orvel {
namespace zip {
namespace detail {

// An entry's data inflated whole by a worker, with where the worker found
// its compressed data and the check of what it produced.
struct ReadAheadEntry {
    std::uint64_t dataStart = 0;  // in the file, bytes before the archive included
    std::unique_ptr<unsigned char[]> data;
    std::size_t size = 0;
    DataCheck check;
};

// Reads and inflates the entries of an archive ahead of the thread that
// extracts them, on worker threads with descriptors of their own, so that
// inflating one entry overlaps with creating the files of others. Only the
// entries the whole inflate would take are prepared, as that inflate does
// them; for the rest, and whenever anything goes wrong (a short read, a
// local header that is not one, damaged data, no memory), the extracting
// thread gets nothing and reads the entry itself. What a worker produced is
// only ever memory, freed with the object, so a worker still busy when the
// extraction stops leaves nothing behind.
//
// Entries are taken in order, from first to last. Entries in flight hold at
// most kReadAheadBudget bytes (an entry larger than that alone), and the
// workers stay at most kReadAheadCount entries ahead.
class EntryReadAhead {
public:
    // Prepares entries[first] to entries[last - 1] of directory, read
    // through a descriptor of its own per worker duplicated from archive
    // (which must stay open while the object lives), with up to threads
    // workers; none when archive is negative (take then always gives null).
    EntryReadAhead(const CentralDirectory& directory, int archive, std::size_t first, std::size_t last,
                   unsigned threads);
    ~EntryReadAhead();
    EntryReadAhead(const EntryReadAhead&) = delete;
    EntryReadAhead& operator=(const EntryReadAhead&) = delete;

    // The extraction is at entry index: what was prepared for it, waiting
    // for it if need be, or null when nothing was or it is not at index.
    std::unique_ptr<ReadAheadEntry> take(std::size_t index);

    // The extraction is done with the current entry, taken or not.
    void advance();

    // Whether any worker runs, and the most bytes held at once, for tests.
    bool working() const { return !workers_.empty(); }
    std::size_t peakHeld() const;

private:
    struct Slot {
        std::size_t cost = 0;  // bytes held for it while prepared
        bool ready = false;
        std::unique_ptr<ReadAheadEntry> prepared;
    };

    void work();
    std::size_t costOf(std::size_t index) const;
    bool roomFor(std::size_t index) const;
    Slot& slotOf(std::size_t index) { return slots_[index % slots_.size()]; }
    void waitReady(std::unique_lock<std::mutex>& lock);

    const CentralDirectory& directory_;
    const int archive_;
    const std::size_t last_;
    std::vector<Slot> slots_;  // a ring, one slot per entry in flight
    WorkerThreads workers_;

    mutable std::mutex mutex_;
    // Each side is woken only while it waits, and the workers only once
    // there is room for a batch: a wake-up per entry would cost more than
    // inflating a small one.
    std::condition_variable roomMade_;
    std::condition_variable entryReady_;
    unsigned workersWaiting_ = 0;
    bool extractionWaiting_ = false;
    bool stopping_ = false;
    std::size_t nextClaim_;  // the next entry a worker takes up, in order
    std::size_t held_ = 0;
    std::size_t peakHeld_ = 0;
    std::size_t current_;  // the entry the extraction is at
};

// Makes a read ahead the one a reader's state uses (*user), for as long
// as this lives.
class ReadAheadInUse {
public:
    ReadAheadInUse(EntryReadAhead** user, EntryReadAhead* readAhead) : user_(user) { *user_ = readAhead; }
    ~ReadAheadInUse() { *user_ = nullptr; }
    ReadAheadInUse(const ReadAheadInUse&) = delete;
    ReadAheadInUse& operator=(const ReadAheadInUse&) = delete;

private:
    EntryReadAhead** user_;
};

// Bytes of compressed and inflated data the workers may hold at once: an
// entry at the whole-entry limit with its compressed form, so that the
// extraction stays well under 32 MB.
constexpr std::size_t kReadAheadBudget = 2 * kWholeEntryLimit;

// How far ahead of the extraction the workers go, in entries: enough to
// keep them busy on small entries, and the ring of slots small.
constexpr std::size_t kReadAheadCount = 256;

// Hands what a worker prepared for entry to sink, as the whole inflate
// would have: only when it was found at dataStart (where the extraction's
// own check of the local header puts the data) and is exactly the stored
// length and CRC-32, in one write (with *check, empty before, then holding
// its check). kNotDone with nothing written otherwise, for the usual
// readers to find the reason.
DirectOutcome deliverReadAhead(const ReadAheadEntry& prepared, std::uint64_t dataStart,
                               const EntryRecord& entry, EntrySink* sink, DataCheck* check);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
