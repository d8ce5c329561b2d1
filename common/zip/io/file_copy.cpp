// Parts of files copied into memory.
#include <zip/io/file_copy.h>

#include <cerrno>
#include <new>

#include <zip/io/descriptor.h>
#include <zip/io/large_buffer.h>

namespace orvel {
namespace zip {
namespace detail {

FileCopy::Result FileCopy::read(int descriptor, std::uint64_t offset, std::size_t count)
{
    reset();
    // Not zero-filled: the read overwrites every byte that is kept.
    data_.reset(new (std::nothrow) unsigned char[count]);
    if (!data_)
        return Result::kNoMemory;
    // Large copies are fresh pages, which cost less to fault in as huge ones.
    adviseHugePages(data_.get(), count);
    errno = 0;
    const long long got = readUpToAt(descriptor, data_.get(), count, offset);
    if (got != static_cast<long long>(count)) {
        if (got >= 0)
            errno = 0;  // the file ended before the part did: it was cut short
        const int why = errno;
        reset();
        errno = why;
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
