/*
 * Serves an archive held in memory through minizip's file callbacks while counting the calls, and
 * builds archives and reads them back for tests. The table carries the object as its opaque,
 * through which the callbacks reach one shared position and closed flag. Once closed, the stream
 * gives no bytes and refuses seeks, but still counts. The archive reading functions take an
 * already opened handle and move its current entry.
 */
#include "support/counting_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <zip/zip.h>

namespace kestova_test {

// The table points at this object and holds no copy of the data, so the object must outlive any
// handle that uses the table.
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

// The object comes from opaque alone. A stream other than data_'s address is only recorded, and
// the callback carries on.
CountingStream* CountingStream::self(voidpf opaque, voidpf stream)
{
    auto* self = static_cast<CountingStream*>(opaque);
    if (stream != &self->data_)
        self->foreignArguments_ = true;
    return self;
}

// Ignores name and mode. Position and closed flag stay as they are, so opening again does not
// rewind or revive the stream.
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
    // The test above keeps this subtraction from wrapping. With 10 bytes of data, position 8 and
    // size 4, the read gives 2 bytes.
    const uLong count = static_cast<uLong>(std::min<std::uint64_t>(size, s->data_.size() - s->position_));
    std::memcpy(buf, s->data_.data() + s->position_, count);
    s->position_ += count;
    return count;
}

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
    // A backward move arrives as a wrapped unsigned offset and turns negative again in the cast:
    // from position 10, an offset of -4 gives 6, while -12 gives -2 and is refused with the
    // position unchanged.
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

Bytes makeArchive(const std::vector<std::pair<std::string, Bytes>>& entries)
{
    TempDir dir;
    const std::string path = dir / "archive.zip";
    {
        // The inner scope destroys the zipper before the file is read back.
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

std::vector<std::string> entryNames(unzFile handle)
{
    std::vector<std::string> names;
    for (int result = unzGoToFirstFile(handle); result == UNZ_OK; result = unzGoToNextFile(handle)) {
        char name[256];
        unz_file_info info;
        if (unzGetCurrentFileInfo(handle, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        names.emplace_back(name);
    }
    return names;
}

Bytes readEntry(unzFile handle, const std::string& name)
{
    Bytes data;
    // The 1 asks for a case-sensitive match of the name.
    if (unzLocateFile(handle, name.c_str(), 1) != UNZ_OK) {
        ADD_FAILURE() << "no entry " << name;
        return data;
    }
    if (unzOpenCurrentFile(handle) != UNZ_OK) {
        ADD_FAILURE() << "cannot open " << name;
        return data;
    }
    unsigned char chunk[4096];
    int got;
    while ((got = unzReadCurrentFile(handle, chunk, sizeof chunk)) > 0)
        data.insert(data.end(), chunk, chunk + got);
    EXPECT_EQ(got, 0) << "read error in " << name;
    // minizip compares the CRC on closing only when the entry was read to its end, so this has to
    // follow the loop.
    EXPECT_EQ(unzCloseCurrentFile(handle), UNZ_OK) << "CRC of " << name;
    return data;
}

}  // namespace kestova_test
