#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/types.h>
#include <unistd.h>

namespace orvel {
namespace zip {
namespace detail {

// Owns a file descriptor: closes it on every path out unless it was
// released. Move-only, so exactly one owner ever closes it. Where the result
// of the close matters (a write the file system reports only then), call
// close() and look at its result.
class Descriptor {
public:
    Descriptor() noexcept = default;
    // Takes descriptor, which may be negative (an open that failed).
    explicit Descriptor(int descriptor) noexcept : descriptor_(descriptor) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : descriptor_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const noexcept { return descriptor_; }
    explicit operator bool() const noexcept { return descriptor_ >= 0; }

    // Gives the descriptor up to the caller, who closes it.
    int release() noexcept
    {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return descriptor;
    }

    // Closes what is held, ignoring the result, and takes descriptor.
    void reset(int descriptor = -1) noexcept
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = descriptor;
    }

    // Closes what is held; true when the close succeeded, false when it
    // failed or nothing was held. Nothing is held afterwards either way.
    bool close() noexcept
    {
        const int descriptor = release();
        return descriptor >= 0 && ::close(descriptor) == 0;
    }

private:
    int descriptor_ = -1;
};

// Writes all count bytes, however many calls it takes (and through
// interruptions); false on an error.
bool writeAll(int descriptor, const unsigned char* data, std::size_t count);

// The same at offset, leaving the file position as it is.
bool writeAllAt(int descriptor, const unsigned char* data, std::size_t count, off_t offset);

// Cuts the file at size (or extends it), through interruptions; false on
// an error.
bool truncateAt(int descriptor, off_t size);

// Reads until room bytes or the end of the file: the count read, short only
// at the end. -1 on an error.
long long readUpTo(int descriptor, unsigned char* data, std::size_t room);

// The same from offset, leaving the file position as it is.
long long readUpToAt(int descriptor, unsigned char* data, std::size_t room, std::uint64_t offset);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
