/*
 * Backs minizip's file callbacks with bytes in memory, in one stream that counts calls and one
 * that fails inside a chosen range. The counting stream is found through the opaque, the failing
 * one through the stream argument, and each keeps its own position between calls. In the failing
 * stream, a read sets the flag that the error callback later reports. makeArchive writes a real
 * archive to a temporary folder and returns its bytes.
 */
#include "support/memory_streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <zip/zip.h>

namespace kestova_test {

// The local struct starts uninitialised, so each of its fields must be set here.
zlib_filefunc_def CountingStream::table()
{
    zlib_filefunc_def table;
    table.zopen_file = open;
    table.zread_file = read;
    table.zwrite_file = write;
    table.ztell_file = tell;
    table.zseek_file = seek;
    table.zclose_file = close;
    table.zerror_file = error;
    table.opaque = this;
    return table;
}

CountingStream* CountingStream::self(voidpf opaque, voidpf stream)
{
    auto* self = static_cast<CountingStream*>(opaque);
    if (stream != &self->data_)
        self->foreignArguments_ = true;
    return self;
}

// There is no stream to check yet, so this bypasses self() and returns the address that later
// callbacks are compared with.
voidpf CountingStream::open(voidpf opaque, const char*, int)
{
    auto* self = static_cast<CountingStream*>(opaque);
    ++self->counts_.open;
    return &self->data_;
}

uLong CountingStream::read(voidpf opaque, voidpf stream, void* buf, uLong size)
{
    CountingStream* s = self(opaque, stream);
    ++s->counts_.read;
    if (s->closed_ || s->position_ >= s->data_.size())
        return 0;
    const uLong count = static_cast<uLong>(std::min<std::uint64_t>(size, s->data_.size() - s->position_));
    std::memcpy(buf, s->data_.data() + s->position_, count);
    s->position_ += count;
    return count;
}

// Reports 0 bytes written, which minizip takes as a failure when it asked for more; the data stays
// untouched.
uLong CountingStream::write(voidpf opaque, voidpf stream, const void*, uLong)
{
    ++self(opaque, stream)->counts_.write;
    return 0;
}

long CountingStream::tell(voidpf opaque, voidpf stream)
{
    CountingStream* s = self(opaque, stream);
    ++s->counts_.tell;
    return static_cast<long>(s->position_);
}

long CountingStream::seek(voidpf opaque, voidpf stream, uLong offset, int origin)
{
    CountingStream* s = self(opaque, stream);
    ++s->counts_.seek;
    // Refused seeks have already been counted and leave the position where it was.
    if (s->failSeeks_ || s->closed_)
        return -1;
    long base;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            base = 0;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = static_cast<long>(s->position_);
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            base = static_cast<long>(s->data_.size());
            break;
        default:
            return -1;
    }
    // Like a file: any position from 0 on, past the end included.
    const long target = base + static_cast<long>(offset);
    if (target < 0)
        return -1;
    s->position_ = static_cast<std::uint64_t>(target);
    return 0;
}

int CountingStream::close(voidpf opaque, voidpf stream)
{
    CountingStream* s = self(opaque, stream);
    ++s->counts_.close;
    s->closed_ = true;
    return 0;
}

int CountingStream::error(voidpf opaque, voidpf stream)
{
    ++self(opaque, stream)->counts_.error;
    return 0;
}

zlib_filefunc_def FailingStream::table()
{
    zlib_filefunc_def table;
    // Leaves the open and write functions and the opaque null. The callbacks ignore the opaque, so
    // the caller must pass this object as the stream.
    std::memset(&table, 0, sizeof table);
    table.zread_file = read;
    table.ztell_file = tell;
    table.zseek_file = seek;
    table.zclose_file = close;
    table.zerror_file = error;
    return table;
}

uLong FailingStream::read(voidpf, voidpf stream, void* buffer, uLong size)
{
    FailingStream* s = self(stream);
    std::size_t end = s->data.size();
    // Only a read starting before badEnd is cut. With 100 bytes and a bad range of 40 to 60,
    // reading 20 at 30 gives 10 bytes, reading at 45 gives none, and reading at 60 runs normally.
    if (s->position < s->badEnd)
        end = std::min(end, std::max(s->position, s->badStart));
    const std::size_t count = s->position < end ? std::min<std::size_t>(size, end - s->position) : 0;
    std::memcpy(buffer, s->data.data() + s->position, count);
    s->position += count;
    // Any short read counts as failed, one cut by the end of the data included, and the next full
    // read clears the flag.
    s->failed = count < size;
    return count;
}

long FailingStream::tell(voidpf, voidpf stream)
{
    return static_cast<long>(self(stream)->position);
}

long FailingStream::seek(voidpf, voidpf stream, uLong offset, int origin)
{
    FailingStream* s = self(stream);
    const std::size_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                             : origin == ZLIB_FILEFUNC_SEEK_CUR ? s->position
                                                                : s->data.size();
    // Backward offsets rely on unsigned wrap-around: where both types have the same width,
    // position 50 with an offset of -10 gives 40.
    s->position = base + offset;
    return 0;
}

int FailingStream::close(voidpf, voidpf stream)
{
    // Only recorded for tests to look at; the other callbacks do not consult it.
    self(stream)->closed = true;
    return 0;
}

int FailingStream::error(voidpf, voidpf stream)
{
    // Speaks for the latest read alone, since tell and seek leave the flag as it is.
    return self(stream)->failed ? 1 : 0;
}

Bytes makeArchive(const std::vector<std::pair<std::string, Bytes>>& entries)
{
    TempDir dir;
    const std::string path = dir / "archive.zip";
    {
        // The zipper must be gone before readFile runs, hence the inner scope.
        orvel::zip::Zipper zipper(U(path), U(""), false);
        for (const auto& entry : entries) {
            if (!zipper.AddBufferToZip(U(entry.first), entry.second, orvel::zip::Zipper::DefaultCompression))
                ADD_FAILURE() << "cannot add " << entry.first;
        }
        if (!zipper.CloseZip())
            ADD_FAILURE() << "cannot close the archive";
    }
    return readFile(path);
}

}  // namespace kestova_test
