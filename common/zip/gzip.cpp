// Gzip inflation from memory and from files.
#include <zip/zip.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include <zlib.h>

#include <sys/mman.h>
#include <unistd.h>

#include <utils/fileutils.h>

namespace orvel {
namespace zip {

namespace {

// 15 window bits plus 16: the gzip wrapper only, no zlib or raw streams.
constexpr int kGzipWindowBits = 15 + 16;

// zlib counts input and output in 32-bit units.
constexpr std::uint64_t kMaxZlibCount = UINT_MAX;

// Until the growth step is this large, the output grows by what it holds
// already, so small inputs that inflate far do not crawl through windows of
// a few bytes. The zeros that each growth writes stay in cache until the
// decoder overwrites them.
constexpr std::size_t kLargestEarlyGrowth = std::size_t{1} << 20;

// Owns a z_stream set up for inflation. The destructor releases it on paths
// that leave early (an allocation failure while the output grows); end()
// releases it on the ordinary path and reports whether zlib agreed.
class InflateStream {
public:
    InflateStream() { std::memset(&stream_, 0, sizeof stream_); }
    ~InflateStream()
    {
        if (initialised_)
            inflateEnd(&stream_);
    }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    bool init(int windowBits)
    {
        initialised_ = inflateInit2(&stream_, windowBits) == Z_OK;
        return initialised_;
    }

    bool end()
    {
        initialised_ = false;
        return inflateEnd(&stream_) == Z_OK;
    }

    z_stream* get() { return &stream_; }

private:
    z_stream stream_;
    bool initialised_ = false;
};

// No deflate stream inflates more than about 1032 times over; a length
// claim beyond that is not believed.
constexpr std::uint64_t kLargestInflation = 1032;

// A lone gzip member ends with its decoded length (modulo 4 GiB). It is only
// a hint, used to size the output up front: trailing data or a second member
// makes it wrong, and then the output grows as it would have anyway. 0 when
// the claim is impossible.
std::uint64_t claimedLength(const unsigned char* data, std::uint64_t length)
{
    constexpr std::uint64_t kTrailerSize = 8;
    if (length <= kTrailerSize)
        return 0;
    const unsigned char* isize = data + length - 4;
    const std::uint64_t claimed =
        static_cast<std::uint64_t>(isize[0]) | (static_cast<std::uint64_t>(isize[1]) << 8) |
        (static_cast<std::uint64_t>(isize[2]) << 16) | (static_cast<std::uint64_t>(isize[3]) << 24);
    return claimed <= length * kLargestInflation ? claimed : 0;
}

// Below this, an output gains nothing from large pages.
constexpr std::size_t kLargePageOutput = std::size_t{4} << 20;

// Asks for large pages under a large output before anything touches it: on
// many virtual machines a fault per 4 KiB page costs more than decoding the
// page. Only a hint; the pages hold the same bytes either way.
void adviseLargePages(std::vector<unsigned char>* out)
{
#ifdef MADV_HUGEPAGE
    if (out->capacity() < kLargePageOutput)
        return;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(out->data());
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t last = (start + out->capacity()) / page * page;
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)out;
#endif
}

// Reserving the claimed length spares the copies and fresh pages of repeated
// growth; untouched capacity costs no memory until the decoder writes it.
void reserveHint(std::uint64_t claimed, std::vector<unsigned char>* out)
{
    if (claimed <= out->capacity() || claimed > out->max_size())
        return;
    try {
        out->reserve(static_cast<std::size_t>(claimed));
        adviseLargePages(out);
    } catch (const std::bad_alloc&) {
        // No room for the claim: growth will find out what is really needed.
    }
}

}  // namespace

bool ExtractGzippedBuffer(const unsigned char* data, std::uint64_t length, std::vector<unsigned char>* out)
{
    if (length == 0 || data == nullptr || out == nullptr)
        return false;

    InflateStream inflater;
    if (!inflater.init(kGzipWindowBits)) {
        out->clear();
        return false;
    }
    z_stream* stream = inflater.get();

    // The output starts at one and a half times the input and grows by at
    // least half the input whenever the decoder fills it. Beyond that, its
    // size is a matter of speed alone, since the bytes decoded do not depend
    // on how the output is cut into windows: capacity is reserved for the
    // length the trailer claims, small claims are decoded in one window,
    // and capacity doubles when it runs out, so input that inflates a
    // thousand times over is not copied a thousand times.
    const std::size_t step = static_cast<std::size_t>(length >> 1);
    const std::uint64_t claimed = claimedLength(data, length);
    // One byte more than the claim lets the decoder reach the trailer
    // without asking for room it will not use.
    if (claimed > 0)
        reserveHint(claimed + 1, out);
    std::size_t initialSize = static_cast<std::size_t>(length) + step;
    if (claimed >= initialSize && claimed < kLargestEarlyGrowth)
        initialSize = static_cast<std::size_t>(claimed) + 1;
    // A reused array is decoded into as it stands: its elements need no
    // zero-filling, and only the rest is grown.
    initialSize = std::max(initialSize, out->size());
    out->resize(initialSize);

    const unsigned char* input = data;
    std::uint64_t inputLeft = length;
    std::size_t produced = 0;
    int result = Z_OK;
    do {
        if (stream->avail_in == 0 && inputLeft > 0) {
            const std::uint64_t piece = std::min(inputLeft, kMaxZlibCount);
            stream->next_in = const_cast<Bytef*>(input);
            stream->avail_in = static_cast<uInt>(piece);
            input += piece;
            inputLeft -= piece;
        }
        if (produced == out->size() && step > 0) {
            std::size_t growth = std::max(step, std::min(produced, kLargestEarlyGrowth));
            // Fill the capacity there is before asking for more.
            if (out->capacity() > produced)
                growth = std::min(growth, out->capacity() - produced);
            else {
                out->reserve(std::max(out->capacity() * 2, produced + growth));
                adviseLargePages(out);
            }
            out->resize(produced + growth);
        }
        const std::size_t room = out->size() - produced;
        stream->next_out = out->data() + produced;
        stream->avail_out = static_cast<uInt>(std::min<std::uint64_t>(room, kMaxZlibCount));
        const uInt offered = stream->avail_out;
        result = inflate(stream, Z_SYNC_FLUSH);
        produced += offered - stream->avail_out;
    } while (result == Z_OK);

    // Whatever stopped the decoder (the end of the first member, damaged or
    // truncated data, a header that is not gzip), the bytes decoded so far
    // are the result.
    if (!inflater.end()) {
        out->clear();
        return false;
    }
    out->resize(produced);
    return true;
}

bool ExtractGzippedFile(const orvel_ustring& source, const orvel_ustring& destination)
{
    std::size_t size = 0;
    const std::unique_ptr<unsigned char[]> compressed(utils::ReadFileToBuffer(source, &size));
    if (!compressed)
        return false;

    std::vector<unsigned char> decoded;
    if (!ExtractGzippedBuffer(compressed.get(), size, &decoded))
        return false;
    return utils::WriteBufferToFile(decoded.data(), decoded.size(), destination);
}

}  // namespace zip
}  // namespace orvel
