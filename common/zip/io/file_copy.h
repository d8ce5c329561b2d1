#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvel {
namespace zip {
namespace detail {

// Part of a file read into memory of its own with pread, for a decoder
// that needs all of its input at once. A mapping of the file would spare
// the copy, but faults (SIGBUS, which ends the process) on the next touch
// of pages that another process truncates away; a copy cannot be taken
// away, and a file cut short shows as a short read instead.
class FileCopy {
public:
    enum class Result {
        kRead,      // all count bytes are held
        kNoMemory,  // the memory for them could not be had
        kFailed,    // a read failed (errno says why) or the file ended first (errno 0)
    };

    // Reads count bytes of the file at offset, dropping what was held
    // before; a large count in shares, on up to workers threads of its own
    // beside the calling thread.
    Result read(int descriptor, std::uint64_t offset, std::size_t count, unsigned workers);

    const unsigned char* data() const noexcept { return data_.get(); }
    std::size_t size() const noexcept { return size_; }

    // Gives the memory back.
    void reset() noexcept;

private:
    std::unique_ptr<unsigned char[]> data_;
    std::size_t size_ = 0;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
