#pragma once

#include <cstddef>

#include <zip/io/zlib_stream.h>

namespace orvel {
namespace zip {
namespace detail {

// True when zlib, deflating data at level (raw deflate, memory level 8,
// the default strategy), would classify it as text: the attribute minizip
// writes into an entry's header. Level 0 never classifies.
bool deflateMarksAsText(const unsigned char* data, std::size_t count, int level);

// The same classification of data given in pieces, by deflating them (the
// output thrown away) until zlib has classified them: at most zlib's first
// block, a few MB of data at worst and usually far less.
class TextClassifier {
public:
    // Readies for data deflated at level (above 0): false when zlib cannot
    // be set up.
    bool start(int level);

    // Takes the next count bytes; ignored once the answer is known.
    void add(const unsigned char* data, std::size_t count);

    // The answer, taking the data given so far as all of it when zlib has
    // not classified it yet.
    bool marksAsText();

private:
    DeflateStream stream_;
    unsigned char discarded_[16384];
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
