// Entries read and inflated ahead of the extraction, on worker threads.
#include <zip/read/entry_read_ahead.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>

#include <zip/format/records.h>
#include <zip/io/descriptor.h>
#include <zip/io/libdeflate_codec.h>
#include <zip/read/decoders/entry_decoder.h>
#include <zip/read/read_path.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// Room read past the local header's name for its extra field, so that one
// read mostly gets the header and the data; a longer extra field costs a
// second read.
constexpr std::size_t kExtraRoom = 256;

// A worker's batch: enough small entries that the lock and the hand-over
// cost little beside inflating them, few enough that the extraction rarely
// waits for the first.
constexpr std::size_t kBatchEntries = 16;
constexpr std::size_t kBatchBytes = 256 * 1024;

// The entries the extraction would inflate whole, which are all a worker
// prepares.
bool worthReading(const EntryRecord& entry)
{
    return !entry.damaged && !entry.inconsistent && choosePath(entry, false).wholeInflate;
}

// What one read of the header and the data takes.
std::size_t spanOf(const EntryRecord& entry)
{
    return kLocalHeaderSize + entry.nameLength + kExtraRoom + static_cast<std::size_t>(entry.compressedSize);
}

// The entry's data found behind its local header and inflated whole, as
// the whole inflate does it; null on anything unexpected.
std::unique_ptr<ReadAheadEntry> readAndInflate(int archive, const EntryRecord& entry,
                                               std::uint64_t bytesBefore,
                                               libdeflate_decompressor* decompressor)
{
    const std::uint64_t headerAt = entry.localHeaderOffset + bytesBefore;
    const auto packed = static_cast<std::size_t>(entry.compressedSize);
    const auto size = static_cast<std::size_t>(entry.uncompressedSize);
    const std::size_t span = spanOf(entry);
    std::unique_ptr<unsigned char[]> input(new (std::nothrow) unsigned char[span]);
    if (!input)
        return nullptr;
    const long long got = readUpToAt(archive, input.get(), span, headerAt);
    if (got < static_cast<long long>(kLocalHeaderSize) || read32(input.get()) != kLocalHeaderSignature)
        return nullptr;
    const std::size_t dataOffset = kLocalHeaderSize + read16(input.get() + 26) + read16(input.get() + 28);
    const unsigned char* data = input.get() + dataOffset;
    if (dataOffset + packed > span) {
        input.reset(new (std::nothrow) unsigned char[std::max<std::size_t>(packed, 1)]);
        if (!input ||
            readUpToAt(archive, input.get(), packed, headerAt + dataOffset) != static_cast<long long>(packed))
            return nullptr;
        data = input.get();
    } else if (static_cast<std::uint64_t>(got) < dataOffset + packed) {
        return nullptr;  // the data would run past the end of the file
    }

    std::unique_ptr<ReadAheadEntry> prepared(new (std::nothrow) ReadAheadEntry);
    if (!prepared)
        return nullptr;
    prepared->data.reset(new (std::nothrow) unsigned char[size]);
    // No count of the output asked for: libdeflate then fails for data that
    // ends before filling exactly size bytes, or would go past them.
    const OneCallDecoder decode = oneCallDecoder(*findMethod(entry.method));
    if (!prepared->data || decode(decompressor, data, packed, prepared->data.get(), size, nullptr, nullptr) !=
                               LIBDEFLATE_SUCCESS)
        return nullptr;
    prepared->check.add(prepared->data.get(), size);
    prepared->dataStart = headerAt + dataOffset;
    prepared->size = size;
    return prepared;
}

}  // namespace

EntryReadAhead::EntryReadAhead(const CentralDirectory& directory, int archive, std::size_t first,
                               std::size_t last, unsigned threads)
    : directory_(directory), archive_(archive), last_(last), nextClaim_(first), current_(first)
{
    if (archive_ < 0 || first >= last || threads == 0)
        return;
    try {
        slots_.resize(std::min(kReadAheadCount, last - first));
    } catch (const std::exception&) {
        return;  // no memory: the extraction reads every entry itself
    }
    workers_.start(static_cast<unsigned>(std::min<std::size_t>(threads, last - first)),
                   [this](unsigned) { work(); });
}

EntryReadAhead::~EntryReadAhead()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    roomMade_.notify_all();
    workers_.join();
}

// Workers take up entries in batches, claimed and reserved together in
// entry order, prepared without the lock and handed over together.
void EntryReadAhead::work()
{
    const Decompressor decompressor(libdeflate_alloc_decompressor());
    const Descriptor archive(::fcntl(archive_, F_DUPFD_CLOEXEC, 0));
    const bool able = decompressor && archive;
    std::unique_ptr<ReadAheadEntry> prepared[kBatchEntries];
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++workersWaiting_;
        roomMade_.wait(lock, [&] { return stopping_ || nextClaim_ >= last_ || roomFor(nextClaim_); });
        --workersWaiting_;
        if (stopping_ || nextClaim_ >= last_)
            return;
        const std::size_t first = nextClaim_;
        std::size_t batchCost = 0;
        do {
            const std::size_t cost = costOf(nextClaim_);
            slotOf(nextClaim_).cost = cost;
            held_ += cost;
            batchCost += cost;
            ++nextClaim_;
        } while (nextClaim_ < last_ && nextClaim_ - first < kBatchEntries && batchCost < kBatchBytes &&
                 roomFor(nextClaim_));
        peakHeld_ = std::max(peakHeld_, held_);
        const std::size_t end = nextClaim_;

        lock.unlock();
        for (std::size_t index = first; index < end; ++index) {
            const EntryRecord entry = directory_.entries[index];
            if (able && worthReading(entry))
                prepared[index - first] =
                    readAndInflate(archive.get(), entry, directory_.bytesBefore, decompressor.get());
        }
        lock.lock();
        for (std::size_t index = first; index < end; ++index) {
            Slot& slot = slotOf(index);
            if (!prepared[index - first]) {
                held_ -= slot.cost;
                slot.cost = 0;
            }
            slot.prepared = std::move(prepared[index - first]);
            slot.ready = true;
        }
        if (extractionWaiting_)
            entryReady_.notify_one();
    }
}

// The bytes an entry holds while in flight: its header and data read in one
// piece, and its inflated data.
std::size_t EntryReadAhead::costOf(std::size_t index) const
{
    const EntryRecord entry = directory_.entries[index];
    return worthReading(entry) ? spanOf(entry) + static_cast<std::size_t>(entry.uncompressedSize) : 0;
}

// The extraction frees memory and slots only by taking entries in order, so
// the next entry always gets them once nothing else is held: an entry
// larger than the budget goes alone.
bool EntryReadAhead::roomFor(std::size_t index) const
{
    return index < current_ + slots_.size() && (held_ == 0 || held_ + costOf(index) <= kReadAheadBudget);
}

void EntryReadAhead::waitReady(std::unique_lock<std::mutex>& lock)
{
    extractionWaiting_ = true;
    entryReady_.wait(lock, [&] { return slotOf(current_).ready; });
    extractionWaiting_ = false;
}

std::unique_ptr<ReadAheadEntry> EntryReadAhead::take(std::size_t index)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (workers_.empty() || index != current_ || current_ >= last_)
        return nullptr;
    waitReady(lock);
    return std::move(slotOf(current_).prepared);
}

void EntryReadAhead::advance()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (current_ >= last_)
        return;
    if (!workers_.empty()) {
        waitReady(lock);
        Slot& slot = slotOf(current_);
        slot.prepared.reset();
        slot.ready = false;
        held_ -= slot.cost;
        slot.cost = 0;
    }
    ++current_;
    // Woken once half the slots and half the budget are free, so that a
    // worker comes back to a batch, not a single entry. Before the
    // extraction reaches the next entry to claim, both are.
    if (workersWaiting_ > 0 && nextClaim_ < last_ && nextClaim_ - current_ <= slots_.size() / 2 &&
        held_ <= kReadAheadBudget / 2 && roomFor(nextClaim_))
        roomMade_.notify_all();
}

std::size_t EntryReadAhead::peakHeld() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return peakHeld_;
}

DirectOutcome deliverReadAhead(const ReadAheadEntry& prepared, std::uint64_t dataStart,
                               const EntryRecord& entry, EntrySink* sink, DataCheck* check)
{
    if (prepared.dataStart != dataStart || !prepared.check.matches(entry))
        return DirectOutcome::kNotDone;
    *check = prepared.check;
    return sink->write(prepared.data.get(), prepared.size) ? DirectOutcome::kDone
                                                           : DirectOutcome::kWriteFailed;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
