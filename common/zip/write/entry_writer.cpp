// The writer's chain of compressors, for entries from any source.
#include <zip/write/entry_writer.h>

#include <zip/write/minizip_entry.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// How one way of writing an entry ended.
struct Written {
    bool refused;    // minizip would not open the entry: nothing written
    bool succeeded;  // the data read, written and the entry closed
};

// A refused entry leaves nothing behind, so the add does not fail for it.
bool resultOf(const Written& written)
{
    return written.refused || written.succeeded;
}

Written storeCompressedAhead(zipFile archive, const EntryHeader& header, const CompressedEntry& entry)
{
    bool refused = false;
    const int closed = storeWhole(archive, header.name, header.info, header.level, entry, &refused);
    return {refused, closed == ZIP_OK};
}

Written compressWholeData(zipFile archive, WholeDeflater* deflater, const EntryHeader& header,
                          const unsigned char* data, std::size_t count)
{
    const int closed = deflater->add(archive, header.name, header.info, data, count);
    return {deflater->refused(), closed == ZIP_OK};
}

Written deflateStream(StreamDeflater* deflater, EntrySource* source)
{
    // The entry opens with its first deflated bytes; until then a refusal
    // by minizip means nothing was written, as when it refuses up front.
    const bool read = source->stream(
        [deflater](const unsigned char* chunk, unsigned count) { return deflater->write(chunk, count); });
    const int closed = deflater->end();
    return {deflater->refused(), read && closed == ZIP_OK};
}

Written deflateInMinizip(zipFile archive, const EntryHeader& header, EntrySource* source)
{
    if (openDeflatedEntry(archive, header.name, header.info, header.level) != ZIP_OK)
        return {true, false};
    const bool read = source->stream([archive](const unsigned char* chunk, unsigned count) {
        return zipWriteInFileInZip(archive, chunk, count) == ZIP_OK;
    });
    const bool closed = zipCloseFileInZip(archive) == ZIP_OK;
    return {false, read && closed};
}

}  // namespace

bool writeEntry(zipFile archive, WriterState* state, const EntryHeader& header, EntrySource* source)
{
    if (archive == nullptr)
        return true;
    if (const CompressedEntry* ahead = source->compressedAhead())
        return resultOf(storeCompressedAhead(archive, header, *ahead));
    if (state == nullptr)
        return resultOf(deflateInMinizip(archive, header, source));

    const unsigned char* data = nullptr;
    std::size_t count = 0;
    if (source->whole(&state->wholeDeflater, &data, &count) &&
        state->wholeDeflater.prepare(header.level, count))
        return resultOf(compressWholeData(archive, &state->wholeDeflater, header, data, count));
    if (header.level != 0 && state->streamDeflater.begin(archive, header.name, header.info, header.level))
        return resultOf(deflateStream(&state->streamDeflater, source));
    return resultOf(deflateInMinizip(archive, header, source));
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
