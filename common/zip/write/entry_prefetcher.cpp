// Files of a folder tree read and compressed ahead, on worker threads.
#include <zip/write/entry_prefetcher.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include <libdeflate.h>

#include <zip/io/descriptor.h>
#include <zip/io/file_state.h>
#include <zip/io/long_path.h>
#include <zip/format/whole_entry.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// The file at path read whole, when it still holds count bytes, and
// compressed; null on anything unexpected.
std::unique_ptr<PrefetchedEntry> readAndCompress(const std::string& path, std::size_t count,
                                                 libdeflate_compressor* compressor, int zlibLevel)
{
    // Not blocking: should a FIFO have taken the file's place, the open
    // must not wait for a writer.
    const Descriptor file = openAnyLength(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file.get() < 0)
        return nullptr;
    std::unique_ptr<PrefetchedEntry> prepared(new (std::nothrow) PrefetchedEntry);
    if (!prepared || ::fstat(file.get(), &prepared->status) != 0 || !S_ISREG(prepared->status.st_mode) ||
        static_cast<std::uint64_t>(prepared->status.st_size) != count)
        return nullptr;
    // One byte more than expected tells a file that grew.
    std::unique_ptr<unsigned char[]> input(new (std::nothrow) unsigned char[count + 1]);
    if (!input || readUpTo(file.get(), input.get(), count + 1) != static_cast<long long>(count))
        return nullptr;
    // A file changed while it was read is left to the writer, which reads
    // it again.
    struct stat after;
    if (::fstat(file.get(), &after) != 0 || !sameFileState(prepared->status, after))
        return nullptr;
    const std::size_t room = libdeflate_deflate_compress_bound(compressor, count);
    prepared->memory.reset(new (std::nothrow) unsigned char[room]);
    if (!prepared->memory)
        return nullptr;
    prepared->entry = compressWhole(compressor, zlibLevel, input.get(), count, prepared->memory.get(), room);
    return prepared;
}

}  // namespace

EntryPrefetcher::EntryPrefetcher(std::vector<std::string> paths, int zlibLevel, unsigned threads)
    : paths_(std::move(paths)), level_(zlibLevel), slots_(paths_.size())
{
    workers_.start(static_cast<unsigned>(std::min<std::size_t>(threads, paths_.size())),
                   [this](unsigned) { work(); });
}

EntryPrefetcher::~EntryPrefetcher()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    workers_.join();
}

void EntryPrefetcher::work()
{
    const Compressor compressor = makeCompressor(level_);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_ && nextClaim_ < paths_.size()) {
        const std::size_t index = nextClaim_++;
        std::unique_ptr<PrefetchedEntry> prepared = prepare(index, compressor.get(), lock);
        slots_[index].prepared = std::move(prepared);
        slots_[index].ready = true;
        changed_.notify_all();
    }
}

// Called and returning with lock held; unlocks it while the file is read
// and compressed.
std::unique_ptr<PrefetchedEntry> EntryPrefetcher::prepare(std::size_t index,
                                                          libdeflate_compressor* compressor,
                                                          std::unique_lock<std::mutex>& lock)
{
    const std::string& path = paths_[index];
    lock.unlock();
    struct stat status;
    const bool wanted = compressor != nullptr && !path.empty() && statAnyLength(path, status) &&
                        S_ISREG(status.st_mode) &&
                        static_cast<std::uint64_t>(status.st_size) <= kWholeEntryLimit;
    const std::size_t count = wanted ? static_cast<std::size_t>(status.st_size) : 0;
    // The file, one byte more, and its compressed form.
    const std::size_t cost = wanted ? count + 1 + libdeflate_deflate_compress_bound(compressor, count) : 0;
    lock.lock();
    if (!reserve(index, cost, lock) || !wanted)
        return nullptr;

    lock.unlock();
    std::unique_ptr<PrefetchedEntry> prepared = readAndCompress(path, count, compressor, level_);
    lock.lock();
    if (!prepared) {
        held_ -= cost;
        slots_[index].cost = 0;
        changed_.notify_all();
    }
    return prepared;
}

// Memory is reserved in list order, and always when nothing else is held:
// the writer frees memory only by taking files in order, so a later file
// holding the budget while an earlier one waits for it would stop both.
bool EntryPrefetcher::reserve(std::size_t index, std::size_t cost, std::unique_lock<std::mutex>& lock)
{
    changed_.wait(lock, [&] {
        return stopping_ || (nextReserve_ == index && (held_ == 0 || held_ + cost <= kPrefetchBudget));
    });
    if (stopping_)
        return false;
    ++nextReserve_;
    held_ += cost;
    peakHeld_ = std::max(peakHeld_, held_);
    slots_[index].cost = cost;
    changed_.notify_all();
    return true;
}

void EntryPrefetcher::waitReady(std::unique_lock<std::mutex>& lock)
{
    changed_.wait(lock, [&] { return slots_[current_].ready; });
}

std::unique_ptr<PrefetchedEntry> EntryPrefetcher::take(const std::string& path)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (workers_.empty() || current_ >= paths_.size() || paths_[current_] != path)
        return nullptr;
    waitReady(lock);
    return std::move(slots_[current_].prepared);
}

void EntryPrefetcher::advance()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (current_ >= paths_.size())
        return;
    if (!workers_.empty()) {
        waitReady(lock);
        Slot& slot = slots_[current_];
        slot.prepared.reset();
        held_ -= slot.cost;
        slot.cost = 0;
        changed_.notify_all();
    }
    ++current_;
}

std::size_t EntryPrefetcher::peakHeld() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return peakHeld_;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
