#pragma once

// Every way UnZipper hands an entry over (to a file, a stream or a buffer),
// as a table, so that one loop checks an entry through all of them.

#include <cstddef>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kestova_test {

// A buffer may be new, or reused holding other bytes (fewer or more than
// the entry's).
enum class Sink {
    kCurrentFile,  // ExtractCurrentFile
    kNamedFile,    // ExtractFile
    kExtractAll,   // Extract
    kUnZip,        // UnZipper::UnZip
    kStream,       // ExtractFileToOStream
    kNewBuffer,    // ExtractFileToBuffer
    kShorterBuffer,
    kLongerBuffer,
};

std::vector<Sink> everySink();
const char* sinkName(Sink sink);
bool isBuffer(Sink sink);

// What a reused buffer holds before the call, for an entry of entrySize
// bytes: fewer or more bytes than the entry's, none for the other sinks.
Bytes priorBuffer(Sink sink, std::size_t entrySize);

// What one way of extracting gave: success, the result code where the call
// returns one (ExtractCurrentFile), the bytes that reached the destination,
// and what the destructor printed.
struct SinkReading {
    bool ok = false;
    int code = 0;
    Bytes bytes;
    std::string printed;
};

// Extracts the entry called entryName, the only or the first in archive,
// through sink; files go under destination.
SinkReading readThroughSink(Sink sink, const std::string& archive, const std::string& entryName,
                            const std::string& destination, std::size_t entrySize);

}  // namespace kestova_test
