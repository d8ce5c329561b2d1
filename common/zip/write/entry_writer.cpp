// The writer's chain of compressors, for entries from any source.
#include <zip/write/entry_writer.h>

#include <algorithm>

#include <zip/status/failure.h>
#include <zip/format/whole_entry.h>
#include <zip/io/worker_threads.h>
#include <zip/write/minizip_entry.h>
#include <zip/write/sliced_deflater.h>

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

// Data reported in one go is cut into pieces of a file's chunk, so that
// reports come as often, whichever way the entry was written.
constexpr std::uint64_t kReportPiece = 32768;

// Reports count bytes of data written; false once the call is cancelled.
bool reportWritten(ProgressReporter* reporter, std::uint64_t count)
{
    while (count > 0) {
        const std::uint64_t piece = std::min(count, kReportPiece);
        if (!reporter->addBytes(piece))
            return false;
        count -= piece;
    }
    return true;
}

// An entry written in one call: done once its data is also reported.
Written refusedOrClosed(bool refused, int closed, ProgressReporter* reporter, std::size_t count)
{
    const bool succeeded = !refused && closed == ZIP_OK && reportWritten(reporter, count);
    return {refused, !refused, closed == ZIP_OK, succeeded};
}

Written storeCompressedAhead(zipFile archive, const EntryHeader& header, const CompressedEntry& entry,
                             ProgressReporter* reporter)
{
    bool refused = false;
    const int closed = storeWhole(archive, header, entry, &refused);
    return refusedOrClosed(refused, closed, reporter, entry.count);
}

Written compressWholeData(zipFile archive, WholeDeflater* deflater, const EntryHeader& header,
                          const unsigned char* data, std::size_t count, ProgressReporter* reporter)
{
    const int closed = deflater->add(archive, header, data, count);
    return refusedOrClosed(deflater->refused(), closed, reporter, count);
}

Written deflateStream(StreamDeflater* deflater, const ArchiveTarget& target, EntrySource* source,
                      ProgressReporter* reporter)
{
    // The entry opens with its first deflated bytes; until then a refusal
    // by minizip means nothing was written, as when it refuses up front.
    const bool read =
        source->stream([deflater, &target, reporter](const unsigned char* chunk, unsigned count) {
            return deflater->write(chunk, count) && !target.outOfSpace() && reportWritten(reporter, count);
        });
    const bool closed = deflater->end(read) == ZIP_OK;
    return {deflater->refused(), deflater->opened(), closed, read && !deflater->failed() && closed};
}

// A large entry in slices, reported as each slice is written. Falls to the
// next way, before anything is read, when the slices' memory or zlib's
// states cannot be had.
bool deflateSlices(zipFile archive, const ArchiveTarget& target, const EntryHeader& header,
                   EntrySource* source, ProgressReporter* reporter, Written* result)
{
    SlicedDeflater deflater;
    if (!deflater.begin(archive, header, workerThreadsForThisProcess(),
                        [reporter](std::uint64_t count) { return reportWritten(reporter, count); }))
        return false;
    const bool read = source->stream([&deflater, &target](const unsigned char* chunk, unsigned count) {
        return deflater.write(chunk, count) && !target.outOfSpace();
    });
    const bool closed = deflater.end(read) == ZIP_OK;
    *result = {deflater.refused(), deflater.opened(), closed, read && !deflater.failed() && closed};
    return true;
}

Written deflateInMinizip(zipFile archive, const ArchiveTarget& target, const EntryHeader& header,
                         EntrySource* source, ProgressReporter* reporter)
{
    if (openDeflatedEntry(archive, header) != ZIP_OK)
        return {true, false, false, false};
    const bool read =
        source->stream([archive, &target, reporter](const unsigned char* chunk, unsigned count) {
            return zipWriteInFileInZip(archive, chunk, count) == ZIP_OK && !target.outOfSpace() &&
                   reportWritten(reporter, count);
        });
    const bool closed = zipCloseFileInZip(archive) == ZIP_OK;
    return {false, true, closed, read && closed};
}

// The data of an entry that runs out of space stops at once: its writes
// are dropped (see ArchiveTarget::outOfSpace).
Written writeOneWay(zipFile archive, const ArchiveTarget& target, WriterState* state,
                    const EntryHeader& header, EntrySource* source, ProgressReporter* reporter)
{
    if (const CompressedEntry* ahead = source->compressedAhead())
        return storeCompressedAhead(archive, header, *ahead, reporter);
    if (state == nullptr)
        return deflateInMinizip(archive, target, header, source, reporter);

    const unsigned char* data = nullptr;
    std::size_t count = 0;
    if (source->whole(&state->wholeDeflater, &data, &count) &&
        state->wholeDeflater.prepare(header.level, count))
        return compressWholeData(archive, &state->wholeDeflater, header, data, count, reporter);
    // Chosen by size and level alone, so that the bytes do not depend on
    // the workers.
    Written sliced;
    if (header.level != 0 && source->expectedLength() > kWholeEntryLimit &&
        deflateSlices(archive, target, header, source, reporter, &sliced))
        return sliced;
    if (header.level != 0 && state->streamDeflater.begin(archive, header))
        return deflateStream(&state->streamDeflater, target, source, reporter);
    return deflateInMinizip(archive, target, header, source, reporter);
}

// Why an entry failed: a cancel, else the source's own failure, else the
// archive's write failure (WriteFailed when minizip refused a write without
// an errno). Never throws, as the entry is yet to be taken back.
void recordFailure(const ArchiveTarget& target, const EntrySource& source, const ProgressReporter& reporter,
                   Error* why) noexcept
{
    if (reporter.cancelled())
        setError(why, ErrorCode::Cancelled);
    else if (source.readFailure().code != ErrorCode::None)
        setError(why, source.readFailure());
    else if (target.writeFailed())
        target.recordWriteFailure(why);
    else
        setError(why, ErrorCode::WriteFailed);
}

}  // namespace

bool writeEntry(zipFile archive, ArchiveTarget* target, WriterState* state, const EntryHeader& header,
                EntrySource* source, ProgressReporter* reporter, Error* why)
{
    setError(why, ErrorCode::None);
    if (archive == nullptr) {
        setError(why, ErrorCode::NoArchiveOpen);
        return true;
    }
    std::uint64_t start = 0;
    const bool startKnown = target->nextEntryStart(&start);
    const Written written = writeOneWay(archive, *target, state, header, source, reporter);
    // A refused entry leaves nothing behind, so the add does not fail for
    // it, unless a write failed: the archive's data is then wanting.
    if (written.refused && !target->writeFailed()) {
        recordFailure(*target, *source, *reporter, why);
        return true;
    }
    // The end is reported while the entry can still be taken back. An entry
    // whose writes were dropped for want of space is not in the archive,
    // whatever minizip said.
    if (written.succeeded && !target->outOfSpace() && reporter->endEntry())
        return true;
    recordFailure(*target, *source, *reporter, why);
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
