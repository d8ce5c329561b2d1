#pragma once

// minizip file-function tables over archives held in memory, for handing
// to unzAttach or minizip: one that counts its callbacks, one with a stretch
// that cannot be read.

#include <minizip/ioapi.h>
#include <minizip/unzip.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace kestova_test {

struct CallCounts {
    int open = 0;
    int read = 0;
    int write = 0;
    int tell = 0;
    int seek = 0;
    int close = 0;
    int error = 0;
    int total() const { return open + read + write + tell + seek + close + error; }
};

// Counts every callback, so tests can tell which ones an operation used,
// with which opaque and stream, and whether the stream was closed.
class CountingStream {
public:
    explicit CountingStream(Bytes data) : data_(std::move(data)) {}
    CountingStream(const CountingStream&) = delete;
    CountingStream& operator=(const CountingStream&) = delete;

    // The table to hand to minizip or unzAttach; its opaque is this object.
    zlib_filefunc_def table();
    // The stream to hand over with the table.
    voidpf stream() { return &data_; }

    const CallCounts& counts() const { return counts_; }
    bool closed() const { return closed_; }
    // Set when a callback was given an opaque or stream other than ours.
    bool sawForeignArguments() const { return foreignArguments_; }
    // Makes every seek fail from now on.
    void failSeeks() { failSeeks_ = true; }

private:
    static voidpf open(voidpf opaque, const char* name, int mode);
    static uLong read(voidpf opaque, voidpf stream, void* buf, uLong size);
    static uLong write(voidpf opaque, voidpf stream, const void* buf, uLong size);
    static long tell(voidpf opaque, voidpf stream);
    static long seek(voidpf opaque, voidpf stream, uLong offset, int origin);
    static int close(voidpf opaque, voidpf stream);
    static int error(voidpf opaque, voidpf stream);
    static CountingStream* self(voidpf opaque, voidpf stream);

    Bytes data_;
    std::uint64_t position_ = 0;
    CallCounts counts_;
    bool closed_ = false;
    bool failSeeks_ = false;
    bool foreignArguments_ = false;
};

// An unreadable stretch of data, as a bad sector would make: a read that
// reaches it delivers the bytes before it and reports an error, and the
// stream survives for reads elsewhere. The table has no open function: the
// stream is this object, handed over with the table.
struct FailingStream {
    Bytes data;
    std::size_t badStart;
    std::size_t badEnd;
    std::size_t position = 0;
    bool failed = false;
    bool closed = false;

    zlib_filefunc_def table();

private:
    static FailingStream* self(voidpf stream) { return static_cast<FailingStream*>(stream); }
    static uLong read(voidpf opaque, voidpf stream, void* buffer, uLong size);
    static long tell(voidpf opaque, voidpf stream);
    static long seek(voidpf opaque, voidpf stream, uLong offset, int origin);
    static int close(voidpf opaque, voidpf stream);
    static int error(voidpf opaque, voidpf stream);
};

// An archive written by orvel::zip::Zipper with these entries, in order.
Bytes makeArchive(const std::vector<std::pair<std::string, Bytes>>& entries);

}  // namespace kestova_test
