#pragma once

#include <cstddef>
#include <cstdint>

namespace orvel {
namespace zip {
namespace detail {

// Owns a mapping of part of a file: unmapped on every path out. Move-only,
// so exactly one owner ever unmaps it.
class FileMapping {
public:
    FileMapping() noexcept = default;
    ~FileMapping() { reset(); }
    FileMapping(FileMapping&& other) noexcept;
    FileMapping& operator=(FileMapping&& other) noexcept;
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    // Maps count bytes of the file at offset, read only and shared with
    // other readers. False when count is 0, when the range does not lie
    // inside the file as it is now (a mapping past the end would fault on
    // first touch), or when the system refuses. Never for a file another
    // process may cut short meanwhile (an archive, a source): its lost
    // pages would fault on their next touch; such files are read into a
    // FileCopy.
    bool mapForReading(int descriptor, std::uint64_t offset, std::uint64_t count);

    // Maps the first count bytes of the file, which must already be that
    // long, for writing: what is written reaches the file (the descriptor
    // must be open for reading and writing). False as above.
    bool mapForWriting(int descriptor, std::uint64_t count);

    // The first byte asked for, and how many were.
    unsigned char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    explicit operator bool() const noexcept { return data_ != nullptr; }

    // Unmaps what is held.
    void reset() noexcept;

private:
    bool map(int descriptor, std::uint64_t offset, std::uint64_t count, bool writable);

    void* base_ = nullptr;  // page-aligned, as mmap returned it
    std::size_t length_ = 0;
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
