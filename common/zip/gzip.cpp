// Gzip inflation from memory and from files.
#include <zip/zip.h>

#include <cstdint>
#include <vector>

#include <zip/gzip/buffer_decoder.h>
#include <zip/gzip/file_decoder.h>
#include <zip/status/failure.h>

namespace orvel {
namespace zip {

namespace {

// ExtractGzippedBuffer's work: its result, and the whole truth in *why.
bool extractBuffer(const unsigned char* data, std::uint64_t length, std::vector<unsigned char>* out,
                   Error* why)
{
    if (length == 0 || data == nullptr || out == nullptr) {
        *why = detail::failure(ErrorCode::InvalidArgument);
        return false;
    }
    return detail::decodeGzipBuffer(data, length, out, why);
}

// Hands the whole truth to a caller that asked for it: true only when the
// first member was decoded to its end.
bool told(bool decoded, const Error& why, Error* error)
{
    if (error != nullptr)
        *error = why;
    return decoded && why.code == ErrorCode::None;
}

}  // namespace

bool ExtractGzippedBuffer(const unsigned char* data, std::uint64_t length, std::vector<unsigned char>* out)
{
    Error ignored;
    return extractBuffer(data, length, out, &ignored);
}

bool ExtractGzippedFile(const orvel_ustring& source, const orvel_ustring& destination)
{
    Error ignored;
    const ProgressCallback none;
    return detail::decodeGzipFile(source, destination, {none, false}, &ignored);
}

bool ExtractGzippedBuffer(const unsigned char* data, std::uint64_t length, std::vector<unsigned char>* out,
                          Error* error)
{
    Error why;
    const bool decoded = extractBuffer(data, length, out, &why);
    return told(decoded, why, error);
}

bool ExtractGzippedFile(const orvel_ustring& source, const orvel_ustring& destination, Error* error)
{
    Error why;
    const ProgressCallback none;
    const bool decoded = detail::decodeGzipFile(source, destination, {none, false}, &why);
    return told(decoded, why, error);
}

bool ExtractGzippedFile(const orvel_ustring& source, const orvel_ustring& destination,
                        const ProgressCallback& progress, Error* error)
{
    Error why;
    const bool decoded = detail::decodeGzipFile(source, destination, {progress, true}, &why);
    return told(decoded, why, error);
}

}  // namespace zip
}  // namespace orvel
