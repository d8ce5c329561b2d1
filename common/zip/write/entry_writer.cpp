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
    bool opened;     // minizip opened the entry: its local header is written
    bool closed;     // minizip closed the entry and holds its central record
    bool succeeded;  // the data read, written and the entry closed
};

Written refusedOrClosed(bool refused, int closed)
{
    return {refused, !refused, closed == ZIP_OK, !refused && closed == ZIP_OK};
}

Written storeCompressedAhead(zipFile archive, const EntryHeader& header, const CompressedEntry& entry)
{
    bool refused = false;
    const int closed = storeWhole(archive, header.name, header.info, header.level, entry, &refused);
    return refusedOrClosed(refused, closed);
}

Written compressWholeData(zipFile archive, WholeDeflater* deflater, const EntryHeader& header,
                          const unsigned char* data, std::size_t count)
{
    const int closed = deflater->add(archive, header.name, header.info, data, count);
    return refusedOrClosed(deflater->refused(), closed);
}

Written deflateStream(StreamDeflater* deflater, EntrySource* source)
{
    // The entry opens with its first deflated bytes; until then a refusal
    // by minizip means nothing was written, as when it refuses up front.
    const bool read = source->stream(
        [deflater](const unsigned char* chunk, unsigned count) { return deflater->write(chunk, count); });
    const bool closed = deflater->end(read) == ZIP_OK;
    return {deflater->refused(), deflater->opened(), closed, read && !deflater->failed() && closed};
}

Written deflateInMinizip(zipFile archive, const EntryHeader& header, EntrySource* source)
{
    if (openDeflatedEntry(archive, header.name, header.info, header.level) != ZIP_OK)
        return {true, false, false, false};
    const bool read = source->stream([archive](const unsigned char* chunk, unsigned count) {
        return zipWriteInFileInZip(archive, chunk, count) == ZIP_OK;
    });
    const bool closed = zipCloseFileInZip(archive) == ZIP_OK;
    return {false, true, closed, read && closed};
}

Written writeOneWay(zipFile archive, WriterState* state, const EntryHeader& header, EntrySource* source)
{
    if (const CompressedEntry* ahead = source->compressedAhead())
        return storeCompressedAhead(archive, header, *ahead);
    if (state == nullptr)
        return deflateInMinizip(archive, header, source);

    const unsigned char* data = nullptr;
    std::size_t count = 0;
    if (source->whole(&state->wholeDeflater, &data, &count) &&
        state->wholeDeflater.prepare(header.level, count))
        return compressWholeData(archive, &state->wholeDeflater, header, data, count);
    if (header.level != 0 && state->streamDeflater.begin(archive, header.name, header.info, header.level))
        return deflateStream(&state->streamDeflater, source);
    return deflateInMinizip(archive, header, source);
}

}  // namespace

bool writeEntry(zipFile archive, ArchiveTarget* target, WriterState* state, const EntryHeader& header,
                EntrySource* source)
{
    if (archive == nullptr)
        return true;
    std::uint64_t start = 0;
    const bool startKnown = target->nextEntryStart(&start);
    const Written written = writeOneWay(archive, state, header, source);
    // A refused entry leaves nothing behind, so the add does not fail for it.
    if (written.refused || written.succeeded)
        return true;
    // A failed entry leaves no trace: minizip writes on over it, and its
    // record goes at the close. One that cannot be taken back fails the
    // archive, which then stays as it was before the writer opened it.
    if (written.opened) {
        if (written.closed && startKnown)
            target->takeBackEntry(start);
        else
            target->fail();
    }
    return false;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
