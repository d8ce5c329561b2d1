#pragma once

#include <cstddef>
#include <cstdio>
#include <ostream>

#include <zip/detail/data_check.h>

namespace orvel {
namespace zip {
namespace detail {

// The pieces in which entry data reaches a stream.
constexpr std::size_t kReadChunk = 8192;

// Where an entry's data goes, and the check of what went there so far.
struct Destination {
    std::FILE* file;       // written with write(2), past its stdio buffer
    std::ostream* stream;  // used when file is null
    DataCheck check;

    // Adds count bytes to the check and passes them on; false when a write fails.
    bool deliver(const unsigned char* data, std::size_t count)
    {
        check.add(data, count);
        return send(data, count);
    }

    // Passes count bytes on, unchecked: to a stream in pieces of kReadChunk,
    // to a file in one write, straight from the caller's memory (a file
    // buffer would only add a copy of every byte). False when a write fails.
    bool send(const unsigned char* data, std::size_t count);
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
