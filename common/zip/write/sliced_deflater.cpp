// Large entries deflated in slices on worker threads and joined in order.
#include <zip/write/sliced_deflater.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace orvel {
namespace zip {
namespace detail {

SlicedDeflater::~SlicedDeflater()
{
    stopWorkers();
}

bool SlicedDeflater::begin(zipFile archive, const EntryHeader& header, unsigned workers,
                           WrittenReport written)
{
    const int level = header.level;
    if (!classifier_.start(level))
        return false;
    for (std::unique_ptr<Slice>& slice : slices_) {
        slice = makeSlice(kSliceSize);
        if (!slice)
            return false;
    }
    // Set up with the slices' settings, which compressSlice then only
    // resets: no slice can fail for want of memory.
    workers = std::min(workers, kMostWorkerThreads);
    for (unsigned i = 0; i < std::max(workers, 1u); ++i) {
        streams_[i].reset(new (std::nothrow) DeflateStream);
        if (!streams_[i] || !streams_[i]->start(level, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY))
            return false;
    }

    entry_.begin(archive, header);
    level_ = level;
    written_ = std::move(written);
    // Without any worker the calling thread deflates the slices, to the
    // same bytes.
    workers_.start(workers, [this](unsigned i) { work(streams_[i].get()); });
    return true;
}

void SlicedDeflater::work(DeflateStream* stream)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || claimed_ < submitted_; });
        if (stopping_)
            return;
        const std::size_t place = static_cast<std::size_t>(claimed_++ % kSlicesInFlight);
        Slice* slice = slices_[place].get();
        lock.unlock();
        compressSlice(stream, level_, slice);
        lock.lock();
        done_[place] = true;
        changed_.notify_all();
    }
}

void SlicedDeflater::stopWorkers()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    workers_.join();
}

// Passes a deflated slice to minizip, opening the entry first if this is
// its first output, then reports the slice's data as written.
bool SlicedDeflater::handOver(Slice* slice)
{
    if (!slice->compressed) {
        error_ = ZIP_INTERNALERROR;
        return false;
    }
    // Once kSlicesInFlight slices were read, or all the data, zlib's first
    // block lies in what the classifier took.
    const int written =
        entry_.write(slice->output, static_cast<unsigned>(slice->outputLength), classifier_.marksAsText());
    if (written != ZIP_OK) {
        error_ = written;
        return false;
    }
    crc_ = crc32_combine(crc_, slice->crc, static_cast<z_off_t>(slice->length));
    size_ += slice->length;
    if (!written_(slice->length)) {
        error_ = ZIP_INTERNALERROR;
        return false;
    }
    return true;
}

// Waits for the oldest slice in flight (or deflates it, with no workers)
// and writes it.
bool SlicedDeflater::writeOldest()
{
    const std::size_t place = static_cast<std::size_t>(oldest_ % kSlicesInFlight);
    Slice* slice = slices_[place].get();
    if (workers_.empty()) {
        compressSlice(streams_[0].get(), level_, slice);
    } else {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return done_[place]; });
        done_[place] = false;
    }
    ++oldest_;
    return handOver(slice);
}

// Hands the slice being read to the workers and readies the next one,
// primed with the end of this one's input.
bool SlicedDeflater::submit(bool last)
{
    Slice* slice = slices_[static_cast<std::size_t>(filling_ % kSlicesInFlight)].get();
    slice->last = last;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++submitted_;
    }
    changed_.notify_one();
    ++filling_;
    if (last)
        return true;
    if (filling_ - oldest_ == kSlicesInFlight && !writeOldest())
        return false;
    Slice* next = slices_[static_cast<std::size_t>(filling_ % kSlicesInFlight)].get();
    next->dictionaryLength = std::min(slice->length, kSliceDictionarySize);
    std::memcpy(next->dictionary, slice->input + slice->length - next->dictionaryLength,
                next->dictionaryLength);
    next->length = 0;
    return true;
}

bool SlicedDeflater::write(const unsigned char* data, std::size_t count)
{
    if (error_ != ZIP_OK)
        return false;
    classifier_.add(data, count);
    while (count > 0) {
        Slice* slice = slices_[static_cast<std::size_t>(filling_ % kSlicesInFlight)].get();
        // A full slice goes once more data comes: the last is known only at
        // the end.
        if (slice->length == kSliceSize) {
            if (!submit(false))
                return false;
            continue;
        }
        const std::size_t taken = std::min(count, kSliceSize - slice->length);
        std::memcpy(slice->input + slice->length, data, taken);
        slice->length += taken;
        data += taken;
        count -= taken;
    }
    return true;
}

int SlicedDeflater::end(bool complete)
{
    if (complete && error_ == ZIP_OK && submit(true)) {
        while (oldest_ < filling_ && writeOldest()) {
        }
    }
    // Slices still being deflated are dropped unwritten.
    stopWorkers();
    return entry_.close(crc_, size_);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
