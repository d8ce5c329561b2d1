#pragma once

#include <cstddef>
#include <cstdint>

#include <zip/io/descriptor.h>
#include <zip/zip.h>

namespace orvel {
namespace zip {
namespace detail {

// The source of ExtractGzippedFile: a regular file is read to the length it
// had when opened, and one that shrinks meanwhile is a failed read; a pipe,
// a FIFO or a device is read as its data comes, to its end.
class GzipSource {
public:
    // Opened without blocking, so that a FIFO with no writer is found empty
    // at once instead of waiting for one; reads block again afterwards, as
    // for any stream that a writer holds open.
    // False, with the reason in *why, when the source cannot be opened, is
    // a folder, or is an empty regular file (no gzip data).
    bool open(const orvel_ustring& path, Error* why);

    bool ended() const { return regular_ ? left_ == 0 : streamEnded_; }

    // The length of a regular file when it was opened; 0 for a stream.
    std::uint64_t regularSize() const { return regular_ ? size_ : 0; }
    int descriptor() const { return descriptor_.get(); }

    // Fills data with up to room bytes: the count, 0 at the end, -1 when the
    // source cannot be read (or a regular file came short of its length).
    long long read(unsigned char* data, std::size_t room);

private:
    Descriptor descriptor_;
    bool regular_ = false;
    std::uint64_t size_ = 0;
    std::uint64_t left_ = 0;
    bool streamEnded_ = false;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
