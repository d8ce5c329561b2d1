// Gzip inflation from memory and from files.
#include <zip/zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include <libdeflate.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zip/format/bounds.h>
#include <zip/io/zlib_stream.h>
#include <zip/io/libdeflate_codec.h>
#include <zip/io/descriptor.h>
#include <zip/io/large_buffer.h>
#include <zip/io/replacement_file.h>
#include <zip/read/mapped_inflate.h>
#include <zip/status/failure.h>
#include <zip/status/callback_run.h>
#include <zip/status/progress_reporter.h>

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

// A lone gzip member ends with its decoded length (modulo 4 GiB). It is only
// a hint, used to size the output up front: trailing data or a second member
// makes it wrong, and then the output grows as it would have anyway. 0 when
// the claim is impossible. trailerClaim reads it from isize, the last four
// bytes of an input length bytes long; claimedLength from a whole buffer.
std::uint64_t trailerClaim(const unsigned char* isize, std::uint64_t length)
{
    const std::uint64_t claimed =
        static_cast<std::uint64_t>(isize[0]) | (static_cast<std::uint64_t>(isize[1]) << 8) |
        (static_cast<std::uint64_t>(isize[2]) << 16) | (static_cast<std::uint64_t>(isize[3]) << 24);
    // No deflate stream inflates further than kDeflateMostExpansion times
    // over; a claim beyond that is not believed.
    return claimed <= length * detail::kDeflateMostExpansion ? claimed : 0;
}

std::uint64_t claimedLength(const unsigned char* data, std::uint64_t length)
{
    constexpr std::uint64_t kTrailerSize = 8;
    if (length <= kTrailerSize)
        return 0;
    return trailerClaim(data + length - 4, length);
}

// Reserving the claimed length spares the copies and fresh pages of repeated
// growth; untouched capacity costs no memory until the decoder writes it.
void reserveHint(std::uint64_t claimed, std::vector<unsigned char>* out)
{
    if (claimed <= out->capacity() || claimed > out->max_size())
        return;
    try {
        out->reserve(static_cast<std::size_t>(claimed));
        detail::adviseHugePages(out->data(), out->capacity());
    } catch (const std::bad_alloc&) {
        // No room for the claim: growth will find out what is really needed.
    }
}

// libdeflate decodes a whole member in one call, several times faster than
// zlib's inflate. Its result is taken only when it checks out completely:
// a valid member whose CRC-32 and length match what was decoded, and whose
// length is the one the buffer's last four bytes claim. Anything else goes
// to the zlib loop, whose results for damaged, truncated and non-gzip input
// it leaves exactly as they were.
// The fixed part of a gzip header and the trailer.
constexpr std::uint64_t kSmallestMember = 10 + 8;
// FHCRC: a check value over the header, which zlib verifies and libdeflate
// skips; such members go to zlib so that a damaged header stays damaged.
constexpr unsigned char kHeaderCrcFlag = 0x02;

// A trailer's claim is believed up to this many times the input before the
// decoder has shown that the output is real; past that, the first window is
// the claim cut down by whole steps of the same factor, and each window
// libdeflate fills is grown by it again (at most to the claim). Data that
// really inflates less than 32 times over (text, logs, executables: 2 to 10
// times) is decoded in one call to its claimed length. A hostile claim costs
// at most 32 times the input before any output is proven, and after that at
// most 32 times the output really decoded. Data that really inflates
// further has about a thirty-first of its output decoded twice, which costs
// less than the fresh pages the output fills.
constexpr std::uint64_t kUnprovenExpansion = 32;

// The first window for a claimed length: the claim itself when the input
// makes it believable, otherwise the claim cut by whole steps of
// kUnprovenExpansion until believable. Memory the array already holds is
// used as it stands.
std::uint64_t firstWindow(std::uint64_t length, std::uint64_t claimed, std::size_t held)
{
    const std::uint64_t believable = std::max<std::uint64_t>(length * kUnprovenExpansion, held);
    std::uint64_t window = claimed;
    while (window > believable)
        window /= kUnprovenExpansion;
    return std::max(window, std::min<std::uint64_t>(claimed, held));
}

// True, with *out holding exactly the member's claimed bytes, when
// libdeflate decoded the first member to the length claimed. False
// otherwise, with *out as long as it was: the zlib loop then decodes into
// it as it would have, and overwrites every byte it keeps.
bool inflateWholeMember(const unsigned char* data, std::uint64_t length, std::uint64_t claimed,
                        std::vector<unsigned char>* out)
{
    // claimedLength has already refused claims that deflate cannot reach
    // from this input; an empty member gains nothing here.
    if (claimed == 0 || length < kSmallestMember || length > SIZE_MAX || claimed > out->max_size())
        return false;
    // Not gzip, or a header check: zlib's business, and no output is sized
    // for a claim that libdeflate would refuse at once.
    if (data[0] != 0x1F || data[1] != 0x8B || data[2] != Z_DEFLATED || (data[3] & kHeaderCrcFlag) != 0)
        return false;
    const detail::Decompressor decompressor(libdeflate_alloc_decompressor());
    if (!decompressor)
        return false;

    const std::size_t oldSize = out->size();
    // The same reservation the zlib loop makes, so a fallback finds the
    // array as it would have; capacity costs nothing until written.
    reserveHint(claimed + 1, out);
    std::uint64_t window = firstWindow(length, claimed, oldSize);
    for (;;) {
        const std::size_t size = static_cast<std::size_t>(window);
        // A reused array long enough is decoded into as it stands; otherwise
        // only the part beyond its length is zero-filled.
        if (out->size() < size) {
            try {
                out->resize(size);
            } catch (const std::bad_alloc&) {
                break;
            }
        }
        // Asking for the bytes consumed lets input follow the member: it is
        // ignored, as zlib ignores it.
        std::size_t consumed = 0;
        std::size_t produced = 0;
        const libdeflate_result result =
            libdeflate_gzip_decompress_ex(decompressor.get(), data, static_cast<std::size_t>(length),
                                          out->data(), size, &consumed, &produced);
        if (result == LIBDEFLATE_SUCCESS && produced == claimed) {
            out->resize(size);
            return true;
        }
        // Only a window the member's data really ran past earns a larger
        // one; anything else is the zlib loop's to decode.
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE || window == claimed)
            break;
        window = std::min(claimed, window * kUnprovenExpansion);
    }
    out->resize(oldSize);
    return false;
}

// The file path works in pieces of these sizes: its memory stays the same
// however far the data inflates, and each piece is large enough that system
// calls and zlib's copies into its window cost little beside decoding.
constexpr std::size_t kInputPiece = std::size_t{256} << 10;
constexpr std::size_t kOutputPiece = std::size_t{256} << 10;

// The source of ExtractGzippedFile: a regular file is read to the length it
// had when opened, and one that shrinks meanwhile is a failed read; a pipe,
// a FIFO or a device is read as its data comes, to its end.
class GzipSource {
public:
    // Opened without blocking, so that a FIFO with no writer is found empty
    // at once instead of waiting for one; reads block again afterwards, as
    // for any stream that a writer holds open.
    // False, with the reason in *why, when the source cannot be opened, is
    // a folder, or is an empty regular file (no gzip data).
    bool open(const orvel_ustring& path, Error* why)
    {
        descriptor_.reset(::open(path.utf8().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        struct stat status;
        if (!descriptor_ || ::fstat(descriptor_.get(), &status) != 0) {
            *why = detail::systemFailure(errno, ErrorCode::ReadFailed, path);
            return false;
        }
        if (S_ISDIR(status.st_mode)) {
            *why = detail::systemFailure(EISDIR, ErrorCode::NotRegularFile, path);
            return false;
        }
        const int flags = ::fcntl(descriptor_.get(), F_GETFL);
        if (flags == -1 || ::fcntl(descriptor_.get(), F_SETFL, flags & ~O_NONBLOCK) == -1) {
            *why = detail::systemFailure(errno, ErrorCode::ReadFailed, path);
            return false;
        }
        regular_ = S_ISREG(status.st_mode);
        left_ = regular_ ? static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0)) : 0;
        size_ = left_;
        if (regular_ && left_ == 0) {
            *why = detail::failure(ErrorCode::NotGzipData, path);
            return false;
        }
        return true;
    }

    bool ended() const { return regular_ ? left_ == 0 : streamEnded_; }

    // The length of a regular file when it was opened; 0 for a stream.
    std::uint64_t regularSize() const { return regular_ ? size_ : 0; }
    int descriptor() const { return descriptor_.get(); }

    // Fills data with up to room bytes: the count, 0 at the end, -1 when the
    // source cannot be read (or a regular file came short of its length).
    long long read(unsigned char* data, std::size_t room)
    {
        if (regular_) {
            const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left_, room));
            if (detail::readUpTo(descriptor_.get(), data, wanted) != static_cast<long long>(wanted))
                return -1;
            left_ -= wanted;
            return static_cast<long long>(wanted);
        }
        // One read, through interruptions: the decoder takes what a stream
        // has so far, so a writer that keeps its end open after the member
        // is not waited for.
        ssize_t got;
        do
            got = ::read(descriptor_.get(), data, room);
        while (got < 0 && errno == EINTR);
        if (got == 0)
            streamEnded_ = true;
        return got;
    }

private:
    detail::Descriptor descriptor_;
    bool regular_ = false;
    std::uint64_t size_ = 0;
    std::uint64_t left_ = 0;
    bool streamEnded_ = false;
};

// True when the first bytes of the input (count of them, at least one) are
// those a gzip member starts with: its magic number and deflate's method.
// Input that starts otherwise is no gzip data; input that starts so and
// does not decode is damaged or cut short.
bool startsAsGzip(const unsigned char* data, std::size_t count)
{
    static const unsigned char kStart[] = {0x1F, 0x8B, Z_DEFLATED};
    return std::equal(data, data + std::min(count, sizeof kStart), kStart);
}

// Why zlib stopped before the end of the first member, whose input began
// with start[0..count): no gzip data at all, no memory, or data damaged or
// ended early.
ErrorCode codeForStop(int result, const unsigned char* start, std::size_t count)
{
    if (result == Z_MEM_ERROR)
        return ErrorCode::OutOfMemory;
    return startsAsGzip(start, count) ? ErrorCode::DamagedData : ErrorCode::NotGzipData;
}

// ExtractGzippedBuffer's work: its result, and the whole truth in *why
// (None when the first member was decoded to its end).
bool decodeBuffer(const unsigned char* data, std::uint64_t length, std::vector<unsigned char>* out,
                  Error* why)
{
    *why = Error();
    if (length == 0 || data == nullptr || out == nullptr) {
        *why = detail::failure(ErrorCode::InvalidArgument);
        return false;
    }

    const std::uint64_t claimed = claimedLength(data, length);
    if (inflateWholeMember(data, length, claimed, out))
        return true;

    detail::InflateStream inflater(kGzipWindowBits);
    if (!inflater.ready()) {
        out->clear();
        *why = detail::failure(ErrorCode::OutOfMemory);
        return false;
    }
    z_stream* stream = inflater.get();

    // The output starts at one and a half times the input and grows by at
    // least half the input whenever the decoder fills it. Beyond that, its
    // size is a matter of speed alone, since the bytes decoded do not depend
    // on how the output is cut into windows: capacity is reserved for the
    // length the trailer claims (untouched until decoded into), small
    // claims the input makes believable are decoded in one window, and
    // capacity doubles when it runs out, so input that inflates a thousand
    // times over is not copied a thousand times. What is zero-filled ahead
    // of the decoder is bounded by the input and by what has been decoded,
    // never by the claim alone.
    const std::size_t step = static_cast<std::size_t>(length >> 1);
    // One byte more than the claim lets the decoder reach the trailer
    // without asking for room it will not use.
    if (claimed > 0)
        reserveHint(claimed + 1, out);
    std::size_t initialSize = static_cast<std::size_t>(length) + step;
    if (claimed >= initialSize && claimed < kLargestEarlyGrowth && claimed <= length * kUnprovenExpansion)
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
                detail::adviseHugePages(out->data(), out->capacity());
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
        *why = detail::failure(ErrorCode::OutOfMemory);
        return false;
    }
    out->resize(produced);
    if (result != Z_STREAM_END)
        *why = detail::failure(
            codeForStop(result, data, static_cast<std::size_t>(std::min<std::uint64_t>(length, 3))));
    return true;
}

// Decodes a regular file's first member straight into the new output at
// outputDescriptor when its trailer's claim checks out (see
// inflateGzipMapped); start holds its first count bytes. kNotDone leaves
// the output empty and the source where it was, for the zlib loop;
// kReadFailed, a source that could not be read to its length.
detail::MappedOutcome decodeMapped(const GzipSource& input, const unsigned char* start, std::size_t count,
                                   int outputDescriptor)
{
    const std::uint64_t length = input.regularSize();
    // Not gzip, or a header check: zlib's business, as for a buffer.
    if (length < kSmallestMember || count < 4 || start[0] != 0x1F || start[1] != 0x8B ||
        start[2] != Z_DEFLATED || (start[3] & kHeaderCrcFlag) != 0)
        return detail::MappedOutcome::kNotDone;
    unsigned char isize[4];
    if (detail::readUpToAt(input.descriptor(), isize, sizeof isize, length - sizeof isize) !=
        static_cast<long long>(sizeof isize))
        return detail::MappedOutcome::kNotDone;
    return detail::inflateGzipMapped(input.descriptor(), length, trailerClaim(isize, length),
                                     outputDescriptor);
}

// How ExtractGzippedFile's callers want the output: reported to progress
// as it is written (bytes written out), and, with wholeMemberOnly, put in
// place only when the first member decoded to its end.
struct OutputPolicy {
    const ProgressCallback& progress;
    bool wholeMemberOnly;
};

// ExtractGzippedFile's work: its result, and the whole truth in *why (None
// when the first member was decoded to its end and the output put in place).
bool decodeFile(const orvel_ustring& source, const orvel_ustring& destination, const OutputPolicy& policy,
                Error* why)
{
    *why = Error();
    // A free function has no object whose calls its callback could make.
    detail::CallbackRun* running = nullptr;
    Error callbacksView;
    detail::ProgressReporter reporter(policy.progress, 0, 1, {&running, &callbacksView});
    GzipSource input;
    if (!input.open(source, why))
        return false;
    const std::unique_ptr<unsigned char[]> buffers(
        new (std::nothrow) unsigned char[kInputPiece + kOutputPiece]);
    if (!buffers) {
        *why = detail::failure(ErrorCode::OutOfMemory);
        return false;
    }
    unsigned char* const inputBuffer = buffers.get();
    unsigned char* const outputBuffer = buffers.get() + kInputPiece;

    detail::InflateStream inflater(kGzipWindowBits);
    if (!inflater.ready()) {
        *why = detail::failure(ErrorCode::OutOfMemory);
        return false;
    }
    z_stream* stream = inflater.get();

    // The first piece is read before the output is made, so that an empty
    // stream writes nothing, as an empty file writes nothing.
    errno = 0;
    const long long first = input.read(inputBuffer, kInputPiece);
    if (first <= 0) {
        // No bytes at all are no gzip data.
        *why = first == 0 ? detail::failure(ErrorCode::NotGzipData, source)
                          : detail::systemFailure(errno, ErrorCode::ReadFailed, source);
        return false;
    }
    stream->next_in = inputBuffer;
    stream->avail_in = static_cast<uInt>(first);
    // The start, to tell no gzip data from damaged data.
    unsigned char start[3];
    const std::size_t startCount = std::min(sizeof start, static_cast<std::size_t>(first));
    std::copy(inputBuffer, inputBuffer + startCount, start);

    // Always beside the destination, so that until the rename, and for good
    // after any failure, whatever was at the destination stays as it was.
    // The ordinary mode gives the result the mode a file written in place
    // would have had.
    detail::ReplacementFile output;
    if (!output.createBeside(destination.utf8(), detail::ReplacementFile::kOrdinaryMode)) {
        *why = detail::systemFailure(errno, ErrorCode::WriteFailed, destination);
        return false;
    }
    // A cancel abandons the new file: the destination stays as it was.
    if (!reporter.startEntry(destination)) {
        *why = detail::failure(ErrorCode::Cancelled, destination);
        reporter.rethrowCallbackException();
        return false;
    }
    switch (decodeMapped(input, inputBuffer, static_cast<std::size_t>(first), output.descriptor())) {
        case detail::MappedOutcome::kDone: {
            // The mapped decode is one call: its bytes are reported at its end.
            struct stat written;
            if (::fstat(output.descriptor(), &written) == 0)
                reporter.addBytes(static_cast<std::uint64_t>(written.st_size));
            if (!reporter.endEntry()) {
                *why = detail::failure(ErrorCode::Cancelled, destination);
                reporter.rethrowCallbackException();
                return false;
            }
            if (!output.finish(detail::ReplacementFile::Durability::Synced)) {
                *why = detail::systemFailure(errno, ErrorCode::WriteFailed, destination);
                return false;
            }
            return true;
        }
        case detail::MappedOutcome::kWriteFailed:
            *why = detail::systemFailure(errno, ErrorCode::WriteFailed, destination);
            return false;
        case detail::MappedOutcome::kReadFailed:
            // As the zlib loop's reads fail: an error, or a file cut short.
            *why = detail::systemFailure(errno, ErrorCode::ReadFailed, source);
            return false;
        case detail::MappedOutcome::kNotDone:
            break;
    }

    // The loop of ExtractGzippedBuffer with the input and the output cut
    // into pieces: zlib decodes the same bytes however they are cut, and
    // stops for the same reasons (the end of the first member, damaged or
    // truncated data, a header that is not gzip).
    int result = Z_OK;
    do {
        if (stream->avail_in == 0 && !input.ended()) {
            errno = 0;
            const long long got = input.read(inputBuffer, kInputPiece);
            if (got < 0) {
                *why = detail::systemFailure(errno, ErrorCode::ReadFailed, source);
                return false;
            }
            stream->next_in = inputBuffer;
            stream->avail_in = static_cast<uInt>(got);
        }
        stream->next_out = outputBuffer;
        stream->avail_out = static_cast<uInt>(kOutputPiece);
        result = inflate(stream, Z_SYNC_FLUSH);
        if (!output.write(outputBuffer, kOutputPiece - stream->avail_out)) {
            *why = detail::systemFailure(errno, ErrorCode::WriteFailed, destination);
            return false;
        }
        if (!reporter.addBytes(kOutputPiece - stream->avail_out)) {
            *why = detail::failure(ErrorCode::Cancelled, destination);
            reporter.rethrowCallbackException();
            return false;
        }
    } while (result == Z_OK);

    if (!inflater.end()) {
        *why = detail::failure(ErrorCode::OutOfMemory);
        return false;
    }
    if (result != Z_STREAM_END && policy.wholeMemberOnly) {
        *why = detail::failure(codeForStop(result, start, startCount), source);
        return false;
    }
    if (result == Z_STREAM_END && !reporter.endEntry()) {
        *why = detail::failure(ErrorCode::Cancelled, destination);
        reporter.rethrowCallbackException();
        return false;
    }
    if (!output.finish(detail::ReplacementFile::Durability::Synced)) {
        *why = detail::systemFailure(errno, ErrorCode::WriteFailed, destination);
        return false;
    }
    if (result != Z_STREAM_END)
        *why = detail::failure(codeForStop(result, start, startCount), source);
    return true;
}

}  // namespace

bool ExtractGzippedBuffer(const unsigned char* data, std::uint64_t length, std::vector<unsigned char>* out)
{
    Error ignored;
    return decodeBuffer(data, length, out, &ignored);
}

bool ExtractGzippedFile(const orvel_ustring& source, const orvel_ustring& destination)
{
    Error ignored;
    const ProgressCallback none;
    return decodeFile(source, destination, {none, false}, &ignored);
}

bool ExtractGzippedBuffer(const unsigned char* data, std::uint64_t length, std::vector<unsigned char>* out,
                          Error* error)
{
    Error why;
    const bool decoded = decodeBuffer(data, length, out, &why);
    if (error != nullptr)
        *error = why;
    return decoded && why.code == ErrorCode::None;
}

bool ExtractGzippedFile(const orvel_ustring& source, const orvel_ustring& destination, Error* error)
{
    Error why;
    const ProgressCallback none;
    const bool decoded = decodeFile(source, destination, {none, false}, &why);
    if (error != nullptr)
        *error = why;
    return decoded && why.code == ErrorCode::None;
}

bool ExtractGzippedFile(const orvel_ustring& source, const orvel_ustring& destination,
                        const ProgressCallback& progress, Error* error)
{
    Error why;
    const bool decoded = decodeFile(source, destination, {progress, true}, &why);
    if (error != nullptr)
        *error = why;
    return decoded && why.code == ErrorCode::None;
}

}  // namespace zip
}  // namespace orvel
