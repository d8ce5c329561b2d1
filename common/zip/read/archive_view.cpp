// The archive as minizip is shown it: see ArchiveView.
#include <zip/read/archive_view.h>

#include <algorithm>
#include <cstring>

#include <zip/format/records.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// Reads at most this long are minizip reading single fields; longer reads
// while the handle opens are its searches for end records.
constexpr uLong kLongestFieldRead = 8;
// The scan in readView subtracts this from the count read; the count is above kLongestFieldRead
// there, so the subtraction cannot wrap.
constexpr uLong kSignatureSize = 4;

ArchiveView* viewOf(voidpf opaque)
{
    return static_cast<ArchiveView*>(opaque);
}

voidpf openView(voidpf opaque, const void* /*filename*/, int /*mode*/)
{
    // Nothing is opened here: minizip gets the stream the view already holds, whatever name and
    // mode it passes.
    return viewOf(opaque)->stream;
}

uLong readView(voidpf opaque, voidpf stream, void* buf, uLong size)
{
    ArchiveView* view = viewOf(opaque);
    const ZPOS64_T position = view->file.ztell64_file(view->file.opaque, stream);
    if (position == static_cast<ZPOS64_T>(-1))
        return 0;
    // Clips the read at the view's end: with end at 1000 and the position at 990, a read of 64
    // becomes 10. The comparison comes first because the unsigned subtraction would wrap past the
    // end.
    const uLong count =
        position >= view->end ? 0 : static_cast<uLong>(std::min<ZPOS64_T>(size, view->end - position));
    const uLong got = count == 0 ? 0 : view->file.zread_file(view->file.opaque, stream, buf, count);
    // Limited to the opening phase, so that entry data read later keeps its bytes even where they
    // happen to match the signature.
    if (view->opening && view->hideZip64Locators && got > kLongestFieldRead) {
        // Each signature starts with 'P': memchr finds the candidates at
        // the speed of a copy.
        auto* at = static_cast<unsigned char*>(buf);
        // The last place a whole signature fits: after a read of 100 bytes, offset 96. read32 thus
        // stays within the bytes read.
        unsigned char* const last = at + (got - kSignatureSize);
        while (at <= last) {
            at = static_cast<unsigned char*>(std::memchr(at, kZip64LocatorSignature & 0xFF, last - at + 1));
            if (at == nullptr)
                break;
            // Zeroing the first byte in the buffer makes minizip's search miss the locator; the
            // file itself is not changed.
            if (read32(at) == kZip64LocatorSignature)
                *at = 0;
            ++at;
        }
    }
    return got;
}

uLong writeView(voidpf /*opaque*/, voidpf /*stream*/, const void* /*buf*/, uLong /*size*/)
{
    // Zero bytes written is how minizip learns that a write failed, so the view is read-only.
    return 0;
}

ZPOS64_T tellView(voidpf opaque, voidpf stream)
{
    ArchiveView* view = viewOf(opaque);
    const ZPOS64_T position = view->file.ztell64_file(view->file.opaque, stream);
    // Positions count from the view's start: with start at 512, file position 600 is reported as
    // 88. The error value is passed on unshifted, so it stays recognisable.
    return position == static_cast<ZPOS64_T>(-1) ? position : position - view->start;
}

long seekView(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin)
{
    ArchiveView* view = viewOf(opaque);
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            return view->file.zseek64_file(view->file.opaque, stream, view->start + offset,
                                           ZLIB_FILEFUNC_SEEK_SET);
        case ZLIB_FILEFUNC_SEEK_END:
            // The view may end before the file does, so an offset from the end becomes an absolute
            // position. Seeking to 0 from the end and then telling gives end - start, the view's
            // size.
            return view->file.zseek64_file(view->file.opaque, stream, view->end + offset,
                                           ZLIB_FILEFUNC_SEEK_SET);
        default:
            // A move relative to the current position is the same distance in the view and in the
            // file, so it needs no shift.
            return view->file.zseek64_file(view->file.opaque, stream, offset, origin);
    }
}

int closeView(voidpf opaque, voidpf stream)
{
    ArchiveView* view = viewOf(opaque);
    return view->file.zclose_file(view->file.opaque, stream);
}

int errorView(voidpf opaque, voidpf stream)
{
    ArchiveView* view = viewOf(opaque);
    return view->file.zerror_file(view->file.opaque, stream);
}

}  // namespace

void fillArchiveViewFunctions(zlib_filefunc64_def* table, ArchiveView* view)
{
    table->zopen64_file = openView;
    table->zread_file = readView;
    table->zwrite_file = writeView;
    table->ztell64_file = tellView;
    table->zseek64_file = seekView;
    table->zclose_file = closeView;
    table->zerror_file = errorView;
    // The table keeps the pointer without a copy, so the view must live as long as the table is in
    // use.
    table->opaque = view;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
