#pragma once

// Gzip inputs that both the buffer and the file tests decode, built field
// by field.

#include <cstddef>

#include "support/test_support.h"

namespace kestova_test {

// A few kilobytes of numbered lines of text.
const Bytes& sampleText();

Bytes concat(Bytes a, const Bytes& b);
// The first count bytes of data.
Bytes prefix(const Bytes& data, std::size_t count);

// The fixed ten-byte gzip header without optional fields.
void putPlainHeader(Bytes& out);

// A member whose first block stores "hello" and whose second block has the
// reserved block type 3: zlib delivers the stored bytes, then reports
// damaged data.
Bytes damagedAfterStoredBlock();

// Raw deflate data: "hello " in a stored block, then "hi" in a Huffman
// block that declares 288 literal/length codes, two more than the format
// allows. zlib stops at that block's header; libdeflate decodes all of it.
const Bytes& deflateDeclaringTooManyCodes();

// A member of data with every optional header field; headerCrcDelta 0 keeps
// the header's check value right, anything else damages it.
Bytes memberWithHeaderFields(const Bytes& data, unsigned headerCrcDelta = 0);

}  // namespace kestova_test
