// Decoding a gzip file's first member into a new file at its destination.
#include <zip/gzip/file_decoder.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include <zlib.h>

#include <sys/stat.h>

#include <zip/gzip/gzip_source.h>
#include <zip/gzip/mapped_member.h>
#include <zip/gzip/member_frame.h>
#include <zip/io/replacement_file.h>
#include <zip/io/zlib_stream.h>
#include <zip/status/callback_run.h>
#include <zip/status/failure.h>
#include <zip/status/progress_reporter.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// The file path works in pieces of these sizes: its memory stays the same
// however far the data inflates, and each piece is large enough that system
// calls and zlib's copies into its window cost little beside decoding.
constexpr std::size_t kInputPiece = std::size_t{256} << 10;
constexpr std::size_t kOutputPiece = std::size_t{256} << 10;

// One file's decode once its output exists: the names its failures are
// told under, its progress, and the new file beside the destination.
struct FileDecode {
    const orvel_ustring& source;
    const orvel_ustring& destination;
    ProgressReporter& reporter;
    ReplacementFile& output;
    Error* why;
};

// False, with the reason: a cancel abandons the new file, so the
// destination stays as it was; a callback's exception goes on up.
bool cancelled(const FileDecode& decode)
{
    *decode.why = failure(ErrorCode::Cancelled, decode.destination);
    decode.reporter.rethrowCallbackException();
    return false;
}

// False, with errno's reason for a failed write of the output.
bool writeFailed(const FileDecode& decode)
{
    *decode.why = systemFailure(errno, ErrorCode::WriteFailed, decode.destination);
    return false;
}

// The end of a decode the mapped path settled (anything but kNotDone).
bool endMapped(const FileDecode& decode, MappedOutcome outcome)
{
    switch (outcome) {
        case MappedOutcome::kDone: {
            // The mapped decode is one call: its bytes are reported at its end.
            struct stat written;
            if (::fstat(decode.output.descriptor(), &written) == 0)
                decode.reporter.addBytes(static_cast<std::uint64_t>(written.st_size));
            if (!decode.reporter.endEntry())
                return cancelled(decode);
            if (!decode.output.finish(ReplacementFile::Durability::Synced))
                return writeFailed(decode);
            return true;
        }
        case MappedOutcome::kWriteFailed:
            return writeFailed(decode);
        case MappedOutcome::kReadFailed:
        case MappedOutcome::kNotDone:  // the zlib loop's, never here
            break;
    }
    // As the zlib loop's reads fail: an error, or a file cut short.
    *decode.why = systemFailure(errno, ErrorCode::ReadFailed, decode.source);
    return false;
}

// The loop of ExtractGzippedBuffer with the input and the output cut into
// pieces: zlib decodes the same bytes however they are cut, and stops for
// the same reasons (the end of the first member, damaged or truncated
// data, a header that is not gzip), its last result in *result. False when
// the source cannot be read, the output cannot be written, or a cancel.
bool streamMember(const FileDecode& decode, GzipSource* input, z_stream* stream, unsigned char* inputBuffer,
                  unsigned char* outputBuffer, int* result)
{
    do {
        if (stream->avail_in == 0 && !input->ended()) {
            errno = 0;
            const long long got = input->read(inputBuffer, kInputPiece);
            if (got < 0) {
                *decode.why = systemFailure(errno, ErrorCode::ReadFailed, decode.source);
                return false;
            }
            stream->next_in = inputBuffer;
            stream->avail_in = static_cast<uInt>(got);
        }
        stream->next_out = outputBuffer;
        stream->avail_out = static_cast<uInt>(kOutputPiece);
        *result = inflate(stream, Z_SYNC_FLUSH);
        if (!decode.output.write(outputBuffer, kOutputPiece - stream->avail_out))
            return writeFailed(decode);
        if (!decode.reporter.addBytes(kOutputPiece - stream->avail_out))
            return cancelled(decode);
    } while (*result == Z_OK);
    return true;
}

// The end of a streamed decode that zlib stopped with result: the output
// put in place unless the policy wants the whole member and it was not
// decoded to its end; start holds the source's first count bytes.
bool endStreamed(const FileDecode& decode, int result, const OutputPolicy& policy, const unsigned char* start,
                 std::size_t count)
{
    if (result != Z_STREAM_END && policy.wholeMemberOnly) {
        *decode.why = failure(codeForStop(result, start, count), decode.source);
        return false;
    }
    if (result == Z_STREAM_END && !decode.reporter.endEntry())
        return cancelled(decode);
    if (!decode.output.finish(ReplacementFile::Durability::Synced))
        return writeFailed(decode);
    if (result != Z_STREAM_END)
        *decode.why = failure(codeForStop(result, start, count), decode.source);
    return true;
}

}  // namespace

bool decodeGzipFile(const orvel_ustring& source, const orvel_ustring& destination, const OutputPolicy& policy,
                    Error* why)
{
    *why = Error();
    // A free function has no object whose calls its callback could make.
    CallbackRun* running = nullptr;
    Error callbacksView;
    ProgressReporter reporter(policy.progress, 0, 1, {&running, &callbacksView});
    GzipSource input;
    if (!input.open(source, why))
        return false;
    const std::unique_ptr<unsigned char[]> buffers(
        new (std::nothrow) unsigned char[kInputPiece + kOutputPiece]);
    if (!buffers) {
        *why = failure(ErrorCode::OutOfMemory);
        return false;
    }
    InflateStream inflater(kGzipWindowBits);
    if (!inflater.ready()) {
        *why = failure(ErrorCode::OutOfMemory);
        return false;
    }
    unsigned char* const inputBuffer = buffers.get();
    z_stream* stream = inflater.get();

    // The first piece is read before the output is made, so that an empty
    // stream writes nothing, as an empty file writes nothing.
    errno = 0;
    const long long first = input.read(inputBuffer, kInputPiece);
    if (first <= 0) {
        // No bytes at all are no gzip data.
        *why = first == 0 ? failure(ErrorCode::NotGzipData, source)
                          : systemFailure(errno, ErrorCode::ReadFailed, source);
        return false;
    }
    stream->next_in = inputBuffer;
    stream->avail_in = static_cast<uInt>(first);
    // The start, to tell no gzip data from damaged data.
    unsigned char start[3];
    const std::size_t startCount = std::min(sizeof start, static_cast<std::size_t>(first));
    std::copy(inputBuffer, inputBuffer + startCount, start);

    // The ordinary mode gives the result the mode a file written in place
    // would have had.
    ReplacementFile output;
    if (!output.createBeside(destination.utf8(), ReplacementFile::kOrdinaryMode)) {
        *why = systemFailure(errno, ErrorCode::WriteFailed, destination);
        return false;
    }
    const FileDecode decode{source, destination, reporter, output, why};
    if (!reporter.startEntry(destination))
        return cancelled(decode);
    const MappedOutcome mapped =
        decodeSourceMapped(input, inputBuffer, static_cast<std::size_t>(first), output.descriptor());
    if (mapped != MappedOutcome::kNotDone)
        return endMapped(decode, mapped);

    int result = Z_OK;
    if (!streamMember(decode, &input, stream, inputBuffer, inputBuffer + kInputPiece, &result))
        return false;
    if (!inflater.end()) {
        *why = failure(ErrorCode::OutOfMemory);
        return false;
    }
    return endStreamed(decode, result, policy, start, startCount);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
