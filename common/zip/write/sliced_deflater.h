#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <minizip/zip.h>
#include <zlib.h>

#include <zip/io/worker_threads.h>
#include <zip/io/zlib_stream.h>
#include <zip/write/raw_entry.h>
#include <zip/write/slice_compressor.h>
#include <zip/write/text_attribute.h>

namespace orvel {
namespace zip {
namespace detail {

// Input bytes per slice: small enough for a few in flight to stay within a
// few MB, large enough that the flush between slices costs under 0.1% on
// ordinary data.
constexpr std::size_t kSliceSize = std::size_t{1} << 20;

// Slices held at once: enough for four workers and the one being read, and
// more than zlib's first block can cover (about 4.2 MB), so that the text
// attribute is known before the first slice is written. The data held is
// these slices, their deflated forms and their dictionaries: about 13 MB,
// whatever the entry's size.
constexpr std::size_t kSlicesInFlight = 6;

// Deflates a large entry in slices of kSliceSize bytes, each primed with
// the 32 KiB before it, and joins them into one raw deflate stream stored
// through minizip's raw mode, with the CRC-32 of the slices combined. The
// slices are deflated on worker threads private to the entry, while the
// calling thread reads ahead and writes the finished slices in order; with
// no workers it deflates them itself, in turn. The stream depends on the
// data and the level alone, never on the workers.
//
// Headers are minizip's for the level: the text attribute is zlib's
// classification of the data as one stream would make it. Only the calling
// thread writes to the archive, and nothing once anything failed.
class SlicedDeflater {
public:
    // Told of count more bytes of data written, on the calling thread; false
    // cancels the entry.
    using WrittenReport = std::function<bool(std::uint64_t count)>;

    SlicedDeflater() = default;
    ~SlicedDeflater();
    SlicedDeflater(const SlicedDeflater&) = delete;
    SlicedDeflater& operator=(const SlicedDeflater&) = delete;

    // Starts an entry with header (kept by the caller until end()) at its
    // level, with up to workers threads (at most kMostWorkerThreads). Nothing is written yet. False when
    // the memory or zlib's states cannot be had: nothing was started.
    bool begin(zipFile archive, const EntryHeader& header, unsigned workers, WrittenReport written);

    // Takes count bytes of the entry's data. False once the entry could not
    // be opened (refused()) or written, or a report cancelled it; later
    // writes are then ignored.
    bool write(const unsigned char* data, std::size_t count);

    // Finishes the entry's data when complete, then stops the workers and
    // closes the entry if it was opened: minizip's result for the close,
    // ZIP_OK when nothing was opened. An entry not complete is written no
    // further, and closed as far as it got, for the writer to take back.
    int end(bool complete);

    // True when minizip refused to open the entry: nothing was written.
    bool refused() const { return entry_.refused(); }

    // True when minizip opened the entry: its local header is written.
    bool opened() const { return entry_.opened(); }

    // True when deflating, writing or a report failed.
    bool failed() const { return error_ != ZIP_OK; }

private:
    void work(DeflateStream* stream);
    void stopWorkers();
    bool submit(bool last);
    bool writeOldest();
    bool handOver(Slice* slice);

    RawEntry entry_;
    int level_ = 0;
    WrittenReport written_;
    int error_ = ZIP_OK;
    uLong crc_ = 0;
    std::uint64_t size_ = 0;
    TextClassifier classifier_;

    // Slice number n is in slices_[n % kSlicesInFlight].
    std::unique_ptr<Slice> slices_[kSlicesInFlight];
    std::uint64_t filling_ = 0;  // the slice being read into
    std::uint64_t oldest_ = 0;   // the next slice to write

    std::unique_ptr<DeflateStream> streams_[kMostWorkerThreads];  // one per worker, or the caller's
    WorkerThreads workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::uint64_t submitted_ = 0;      // slices handed to the workers
    std::uint64_t claimed_ = 0;        // slices a worker took up
    bool done_[kSlicesInFlight] = {};  // per place in slices_: deflated
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
