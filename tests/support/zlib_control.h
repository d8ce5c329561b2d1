#pragma once

// zlib as the independent judge of the gzip functions: it makes the streams
// the tests feed in and decodes them the plain way for the expected bytes.

#include "support/test_support.h"

namespace kestova_test {

// One gzip member (RFC 1952) of data, as zlib writes it.
Bytes gzipMember(const Bytes& data, int level = 6);
// A zlib-wrapped stream (RFC 1950) and a raw deflate stream (RFC 1951).
Bytes zlibStream(const Bytes& data);
// level -1 is zlib's default; raw deflate is what ZIP method 8 stores.
Bytes rawDeflate(const Bytes& data, int level = -1);

// What zlib's inflate with the gzip wrapper decodes from input in one call
// with ample output room, stopping wherever zlib stops.
Bytes controlInflateGzip(const Bytes& input);
// The same into at most room bytes, for inputs whose output size is known.
Bytes controlInflateGzip(const Bytes& input, std::size_t room);
// What zlib's raw inflate (ZIP method 8) decodes into at most room bytes.
Bytes controlInflateRaw(const Bytes& input, std::size_t room);

// Little-endian fields appended one by one, for streams built in code.
void put8(Bytes& out, unsigned value);
void put16(Bytes& out, unsigned value);
void put32(Bytes& out, std::uint32_t value);
void putBytes(Bytes& out, const Bytes& data);
void putText(Bytes& out, const std::string& text);

}  // namespace kestova_test
