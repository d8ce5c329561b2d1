#pragma once

#include <zlib.h>

namespace orvel {
namespace zip {
namespace detail {

// zlib's state keeps a pointer back to its z_stream and refuses any stream
// it does not point to, so a z_stream in use cannot change address: the
// owners below can be neither copied nor moved.

// Owns a z_stream set up for inflation. The destructor releases it on
// paths that leave early; end() releases it on the ordinary path and says
// whether zlib agreed.
class InflateStream {
public:
    // windowBits as inflateInit2 takes them: 8 to 15 for a zlib stream,
    // negative for raw deflate, plus 16 for gzip, plus 32 to detect either.
    explicit InflateStream(int windowBits) { ready_ = inflateInit2(&stream_, windowBits) == Z_OK; }
    ~InflateStream()
    {
        if (ready_)
            inflateEnd(&stream_);
    }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    // False when zlib could not set the stream up (out of memory): it must
    // not be used.
    bool ready() const { return ready_; }

    z_stream* get() { return &stream_; }

    // Releases the state now: true when inflateEnd succeeded.
    bool end()
    {
        if (!ready_)
            return false;
        ready_ = false;
        return inflateEnd(&stream_) == Z_OK;
    }

private:
    z_stream stream_ = {};
    bool ready_ = false;
};

// Owns a z_stream set up for deflation. One owner can serve many runs of
// data: start() resets the state when the settings are those it has, which
// keeps zlib's memory (hundreds of KB) from one run to the next, and sets
// it up afresh otherwise. deflate fills in stream.data_type, zlib's
// text-or-binary guess, when it emits its first block.
class DeflateStream {
public:
    // Holds no state until start().
    DeflateStream() = default;
    // The arguments of deflateInit2, less the method, which is always
    // Z_DEFLATED; check ready().
    DeflateStream(int level, int windowBits, int memLevel, int strategy)
    {
        start(level, windowBits, memLevel, strategy);
    }
    ~DeflateStream() { end(); }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    // Readies the stream for a new run of data with these settings: false
    // when zlib could not set it up (out of memory) or reset it. The caller
    // gives it input and output afresh either way.
    bool start(int level, int windowBits, int memLevel, int strategy)
    {
        const Settings wanted = {level, windowBits, memLevel, strategy};
        if (ready_ && wanted == settings_)
            return deflateReset(&stream_) == Z_OK;
        end();
        stream_ = z_stream{};
        ready_ = deflateInit2(&stream_, level, Z_DEFLATED, windowBits, memLevel, strategy) == Z_OK;
        settings_ = wanted;
        return ready_;
    }

    // True while the stream holds zlib's state.
    bool ready() const { return ready_; }

    z_stream* get() { return &stream_; }

private:
    struct Settings {
        int level;
        int windowBits;
        int memLevel;
        int strategy;

        bool operator==(const Settings& other) const
        {
            return level == other.level && windowBits == other.windowBits && memLevel == other.memLevel &&
                   strategy == other.strategy;
        }
    };

    // deflateEnd's result only says whether output was still pending, which
    // no caller that gives up early wants to know.
    void end()
    {
        if (ready_)
            deflateEnd(&stream_);
        ready_ = false;
    }

    z_stream stream_ = {};
    Settings settings_ = {};
    bool ready_ = false;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
