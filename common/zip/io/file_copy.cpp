// Parts of files copied into memory.
#include <zip/io/file_copy.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include <zip/io/descriptor.h>
#include <zip/io/large_buffer.h>
#include <zip/io/worker_threads.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// A share smaller than this is not worth a thread of its own.
constexpr std::size_t kSmallestShare = std::size_t{4} << 20;

// What reading one share came to: 0, or the errno of a failed read, or
// kCutShort for a file that ended before the share did; kNotRead until then.
constexpr int kCutShort = -1;
constexpr int kNotRead = -2;

int readShare(int descriptor, unsigned char* data, std::size_t count, std::uint64_t offset)
{
    errno = 0;
    const long long got = readUpToAt(descriptor, data, count, offset);
    if (got == static_cast<long long>(count))
        return 0;
    return got >= 0 ? kCutShort : errno;
}

}  // namespace

FileCopy::Result FileCopy::read(int descriptor, std::uint64_t offset, std::size_t count, unsigned workers)
{
    reset();
    // Not zero-filled: the read overwrites every byte that is kept.
    data_.reset(new (std::nothrow) unsigned char[count]);
    if (!data_)
        return Result::kNoMemory;
    // Large copies are fresh pages, which cost less to fault in as huge ones.
    adviseHugePages(data_.get(), count);

    // The copy is fresh memory to fault in as much as bytes to copy: the
    // workers take shares of it beside the calling thread.
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, count / kSmallestShare));
    const std::size_t share = count / (workers + 1);
    std::vector<int> results;
    try {
        results.assign(workers + 1, kNotRead);
    } catch (const std::bad_alloc&) {
        reset();
        return Result::kNoMemory;
    }
    unsigned char* const data = data_.get();
    const auto readPart = [&](unsigned part) {
        const std::size_t start = share * part;
        const std::size_t length = part == workers ? count - start : share;
        results[part] = readShare(descriptor, data + start, length, offset + start);
    };
    {
        WorkerThreads threads;
        threads.start(workers, readPart);
        readPart(workers);
        threads.join();
    }
    // A share whose worker could not be started is read here.
    for (unsigned part = 0; part < workers; ++part) {
        if (results[part] == kNotRead)
            readPart(part);
    }
    // The first share that failed, in the file's order, says why.
    for (const int result : results) {
        if (result == 0)
            continue;
        reset();
        errno = result == kCutShort ? 0 : result;
        return Result::kFailed;
    }
    size_ = count;
    return Result::kRead;
}

void FileCopy::reset() noexcept
{
    data_.reset();
    size_ = 0;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
