#pragma once

// An output stream that drops what it is given: kestova test decodes each
// entry into one, which checks the data without keeping it anywhere.

#include <ostream>
#include <streambuf>

namespace kestova {

class DiscardingBuffer : public std::streambuf {
protected:
    int_type overflow(int_type character) override { return traits_type::not_eof(character); }
    std::streamsize xsputn(const char_type*, std::streamsize count) override { return count; }
};

class DiscardingStream : public std::ostream {
public:
    DiscardingStream() : std::ostream(&buffer_) {}

private:
    DiscardingBuffer buffer_;
};

}  // namespace kestova
