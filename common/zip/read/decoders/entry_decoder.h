#pragma once

#include <cstddef>
#include <memory>

#include <libdeflate.h>

#include <zip/format/entry_methods.h>

namespace orvel {
namespace zip {
namespace detail {

// How one step of a streaming decode ended.
enum class DecodeStatus {
    kMore,      // more output to come
    kEnd,       // the method's stream ended
    kShort,     // no progress possible: the data ended before the stream did
    kDamaged,   // data that is not valid for the method
    kNoMemory,  // the decoder ran out of memory
};

// Decodes an entry's compressed data piece by piece into areas of output:
// one call per piece, never per byte. The caller keeps both the input it
// gave and the output area alive until they are used up.
class StreamDecoder {
public:
    virtual ~StreamDecoder() = default;

    // False when the decoder could not be set up (out of memory).
    virtual bool ready() const = 0;
    virtual void giveInput(const unsigned char* data, std::size_t size) = 0;
    virtual std::size_t inputLeft() const = 0;
    virtual void giveOutput(unsigned char* data, std::size_t size) = 0;
    virtual std::size_t outputLeft() const = 0;
    // Decodes as much as the input and output given allow.
    virtual DecodeStatus decode() = 0;
};

// The streaming decoder of a method, or null when its data is the file's
// bytes (stored), which the readers then take in place, with no copy.
std::unique_ptr<StreamDecoder> makeStreamDecoder(const MethodRow& method);

// A decoder of all of a method's data in one call, in libdeflate's terms:
// with produced null, only data that fills exactly outputSize bytes
// succeeds; with consumed null, no input may follow the method's stream.
using OneCallDecoder = libdeflate_result (*)(libdeflate_decompressor*, const void* input,
                                             std::size_t inputSize, void* output, std::size_t outputSize,
                                             std::size_t* consumed, std::size_t* produced);

// The one-call decoder of a method that decodesInOneCall, else null.
OneCallDecoder oneCallDecoder(const MethodRow& method);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
