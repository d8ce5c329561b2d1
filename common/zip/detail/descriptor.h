#pragma once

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

}  // namespace detail
}  // namespace zip
}  // namespace orvel
