/*
 * Runs one extraction by the route a Sink value names and returns its outcome in one shape,
 * whichever call did the work. A test loops over everySink, labels failures with sinkName and
 * passes each value to readThroughSink. That function fills the buffer through priorBuffer, runs
 * the reader while standard output is captured, then collects the bytes from the stream, the
 * buffer or the extracted file.
 */
#include "support/reader_sinks.h"

#include <sstream>

#include <zip/zip.h>

#include "support/process_state.h"

namespace kestova_test {

using orvel::zip::UnZipper;

std::vector<Sink> everySink()
{
    return {Sink::kCurrentFile, Sink::kNamedFile, Sink::kExtractAll,    Sink::kUnZip,
            Sink::kStream,      Sink::kNewBuffer, Sink::kShorterBuffer, Sink::kLongerBuffer};
}

const char* sinkName(Sink sink)
{
    switch (sink) {
        case Sink::kCurrentFile:
            return "ExtractCurrentFile";
        case Sink::kNamedFile:
            return "ExtractFile";
        case Sink::kExtractAll:
            return "Extract";
        case Sink::kUnZip:
            return "UnZip";
        case Sink::kStream:
            return "ExtractFileToOStream";
        case Sink::kNewBuffer:
            return "ExtractFileToBuffer (new)";
        case Sink::kShorterBuffer:
            return "ExtractFileToBuffer (reused, shorter)";
        case Sink::kLongerBuffer:
            return "ExtractFileToBuffer (reused, longer)";
    }
    return "?";
}

bool isBuffer(Sink sink)
{
    return sink == Sink::kNewBuffer || sink == Sink::kShorterBuffer || sink == Sink::kLongerBuffer;
}

Bytes priorBuffer(Sink sink, std::size_t entrySize)
{
    // Drops an eighth, so 800 bytes give a buffer of 700; under 8 bytes the division yields 0 and
    // the buffer matches the entry's size.
    if (sink == Sink::kShorterBuffer)
        return Bytes(entrySize - entrySize / 8, 0x5C);
    if (sink == Sink::kLongerBuffer)
        return Bytes(entrySize + 100, 0xC5);
    return Bytes();
}

SinkReading readThroughSink(Sink sink, const std::string& archive, const std::string& entryName,
                            const std::string& destination, std::size_t entrySize)
{
    SinkReading reading;
    Bytes buffer = priorBuffer(sink, entrySize);
    std::ostringstream stream;
    // The reader lives inside the lambda so that its destructor runs, and prints, before the
    // capture ends.
    reading.printed = capturedStdout([&] {
        if (sink == Sink::kUnZip) {
            reading.ok = UnZipper::UnZip(U(archive), U(destination)) == 1;
            return;
        }
        UnZipper reader(U(archive), U(destination));
        switch (sink) {
            case Sink::kCurrentFile:
                // No other sink sets code, so a failure elsewhere shows in ok while code stays 0.
                reading.code = reader.ExtractCurrentFile();
                reading.ok = reading.code == 0;
                break;
            case Sink::kNamedFile:
                reading.ok = reader.ExtractFile(U(entryName));
                break;
            case Sink::kExtractAll:
                reading.ok = reader.Extract() == 1;
                break;
            case Sink::kUnZip:
                break;
            case Sink::kStream:
                reading.ok = reader.ExtractFileToOStream(U(entryName), &stream);
                break;
            case Sink::kNewBuffer:
            case Sink::kShorterBuffer:
            case Sink::kLongerBuffer:
                reading.ok = reader.ExtractFileToBuffer(U(entryName), &buffer);
                break;
        }
    });
    if (sink == Sink::kStream) {
        const std::string text = stream.str();
        reading.bytes.assign(text.begin(), text.end());
    } else if (isBuffer(sink)) {
        reading.bytes = buffer;
    } else {
        // readFile throws when extraction left no file, so such a failure reaches the test as an
        // exception, not as a SinkReading.
        reading.bytes = readFile(destination + "/" + entryName);
    }
    return reading;
}

}  // namespace kestova_test
