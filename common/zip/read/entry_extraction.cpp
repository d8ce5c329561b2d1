/*
 * Takes one entry through a fixed run of steps, from the record check and the start report to the
 * end report and the keeping of the output, while the output object supplies what differs between
 * a stream and a buffer. A step that fails sets *error and returns a code other than UNZ_OK, which
 * ends the run. Data flows from the reader through a ReportingSink, tied to the progress reporter,
 * into the sink that the output's begin returned.
 */
#include <zip/read/entry_extraction.h>

#include <zip/format/entry_methods.h>
#include <zip/io/large_buffer.h>
#include <zip/read/entry_errors.h>
#include <zip/status/failure.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

int openData(EntryReader* reader, const orvel_ustring& name, Error* error)
{
    const int opened = reader->open();
    if (opened != UNZ_OK)
        *error = failure(opened == UNZ_INTERNALERROR ? ErrorCode::OutOfMemory : refusalCode(reader->entry()),
                         name);
    return opened;
}

// Why the data did not all get out: a cancel, the output, or the reader.
Error readFailure(const ProgressReporter& progress, const ReportingSink& sink, const EntryOutput& output,
                  int result, const orvel_ustring& name)
{
    // A cancel is looked for first because one at the entry's end leaves UNZ_ERRNO as the result,
    // which readFailureCode would turn into ReadFailed.
    if (progress.cancelled())
        return failure(ErrorCode::Cancelled, name);
    Error written;
    if (output.writeFailure(sink, &written))
        return written;
    return failure(readFailureCode(result), name);
}

int readData(EntryReader* reader, ProgressReporter* progress, const orvel_ustring& name, EntryOutput* output,
             Error* error)
{
    EntrySink* target = output->begin(error);
    if (target == nullptr)
        return UNZ_ERRNO;
    ReportingSink sink(target, progress);
    int result = output->read(reader, &sink);
    // The entry's last report comes before its output is kept, so that a
    // cancel there leaves nothing of it either.
    if (result == UNZ_OK && !progress->endEntry())
        result = UNZ_ERRNO;
    if (result != UNZ_OK) {
        *error = readFailure(*progress, sink, *output, result, name);
        output->discard(progress->cancelled());
        return result;
    }
    return output->keep(error);
}

}  // namespace

int extractEntry(EntryReader* reader, ProgressReporter* progress, const ExtractedEntry& entry,
                 EntryOutput* output, Error* error)
{
    const int checked = reader->check();
    // accepts runs only for an entry that passed check; its refusal brings no reader code, so
    // UNZ_BADZIPFILE is returned for it.
    if (checked != UNZ_OK || !output->accepts(reader->entry())) {
        *error = failure(ErrorCode::InconsistentArchive, entry.name);
        return checked != UNZ_OK ? checked : UNZ_BADZIPFILE;
    }
    if (entry.opensBeforeStart) {
        const int opened = openData(reader, entry.name, error);
        if (opened != UNZ_OK)
            return opened;
    }
    if (!progress->startEntry(entry.name)) {
        *error = failure(ErrorCode::Cancelled, entry.name);
        return UNZ_ERRNO;
    }
    const int prepared = output->prepare(error);
    if (prepared != UNZ_OK)
        return prepared;
    if (entry.folder) {
        if (!progress->endEntry()) {
            *error = failure(ErrorCode::Cancelled, entry.name);
            return UNZ_ERRNO;
        }
        return UNZ_OK;
    }
    // Opened after prepare on this path, so a failed preparation stops the entry before its data
    // is opened.
    if (!entry.opensBeforeStart) {
        const int opened = openData(reader, entry.name, error);
        if (opened != UNZ_OK)
            return opened;
    }
    return readData(reader, progress, entry.name, output, error);
}

EntrySink* StreamOutput::begin(Error*)
{
    if (stream_ == nullptr)
        return &dropped_;
    written_ = StreamSink(stream_);
    return &written_;
}

bool StreamOutput::writeFailure(const ReportingSink& sink, Error* error) const
{
    if (!sink.sinkFailed())
        return false;
    *error = failure(ErrorCode::WriteFailed, name_);
    return true;
}

bool BufferOutput::accepts(const EntryRecord& entry)
{
    // Kept for begin, which sizes the buffer from it. extractEntry reaches begin only after this
    // returned true, so no memory is taken for an implausible size.
    size_ = entry.uncompressedSize;
    return sizesArePlausible(entry, archiveSize_);
}

EntrySink* BufferOutput::begin(Error*)
{
    // filled_ points at the bytes_ member itself, so it needs no new pointer after this
    // assignment.
    bytes_ = zeroedOutput(static_cast<std::size_t>(size_));
    return &filled_;
}

bool BufferOutput::writeFailure(const ReportingSink& sink, Error* error) const
{
    if (!sink.sinkFailed())
        return false;
    *error = failure(ErrorCode::DataMismatch, name_);
    return true;
}

int BufferOutput::keep(Error*)
{
    // The swap leaves the caller's old contents in bytes_, to be freed with this output.
    buffer_->swap(bytes_);
    return UNZ_OK;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
