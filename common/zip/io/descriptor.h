#pragma once

#include <cstddef>

#include <sys/types.h>
#include <unistd.h>

namespace orvel {
namespace zip {
namespace detail {

// A file descriptor closed on every path out.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return descriptor_; }

private:
    int descriptor_;
};

// Writes all count bytes, however many calls it takes (and through
// interruptions); false on an error.
bool writeAll(int descriptor, const unsigned char* data, std::size_t count);

// The same at offset, leaving the file position as it is.
bool writeAllAt(int descriptor, const unsigned char* data, std::size_t count, off_t offset);

// Reads until room bytes or the end of the file: the count read, short only
// at the end. -1 on an error.
long long readUpTo(int descriptor, unsigned char* data, std::size_t room);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
