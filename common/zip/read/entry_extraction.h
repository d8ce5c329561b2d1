#pragma once

#include <ostream>
#include <vector>

#include <zip/format/central_directory.h>
#include <zip/read/entry_reader.h>
#include <zip/read/entry_sink.h>
#include <zip/read/reporting_sink.h>
#include <zip/status/progress_reporter.h>
#include <zip/zip.h>

namespace orvel {
namespace zip {
namespace detail {

// Where one entry's data goes, and the steps around it that are the
// output's own. Each step that fails sets *error and stops the entry.
class EntryOutput {
public:
    virtual ~EntryOutput() = default;

    // Whether the entry's central record suits the output.
    virtual bool accepts(const EntryRecord&) { return true; }
    // Once the entry's start is reported, before its data is opened (a
    // folder entry's too): UNZ_OK, or the code to stop with.
    virtual int prepare(Error*) { return UNZ_OK; }
    // Once the data is opened: the sink it goes to, or null.
    virtual EntrySink* begin(Error* error) = 0;
    // Reads all of the data to sink (begin's, counted for the reports).
    virtual int read(EntryReader* reader, ReportingSink* sink) { return reader->readTo(sink); }
    // Why the data did not get out when a write of the output's failed;
    // false when none did.
    virtual bool writeFailure(const ReportingSink& sink, Error* error) const = 0;
    // Once the entry's end is reported: keeps what was written; UNZ_OK, or
    // the code to fail with.
    virtual int keep(Error*) { return UNZ_OK; }
    // After the read or the end report failed, its reason set.
    virtual void discard(bool /*cancelled*/) {}
};

// The entry one call extracts, as the reports and the reasons name it.
struct ExtractedEntry {
    const orvel_ustring& name;
    bool folder;  // its data is never read
    // Its data is opened before its start is reported, so that an entry
    // that cannot be read is never reported (the buffer's way).
    bool opensBeforeStart;
};

// Extracts one entry to output: checks it, reports its start, opens and
// reads its data, reports its end, and keeps the output. UNZ_OK, or the
// failed step's code with the reason in *error: a cancel (the callback's
// false or exception), the output's write, or the reader's. The caller
// passes on what the callback threw.
int extractEntry(EntryReader* reader, ProgressReporter* progress, const ExtractedEntry& entry,
                 EntryOutput* output, Error* error);

// A stream, or nothing (the data is only checked) without one: a failed
// write is WriteFailed for the entry's name.
class StreamOutput : public EntryOutput {
public:
    StreamOutput(std::ostream* stream, const orvel_ustring& name) : stream_(stream), name_(name) {}
    EntrySink* begin(Error*) override;
    bool writeFailure(const ReportingSink& sink, Error* error) const override;

private:
    class DroppingSink : public EntrySink {
    public:
        bool write(const unsigned char*, std::size_t) override { return true; }
    };
    StreamSink written_{nullptr};
    DroppingSink dropped_;
    std::ostream* stream_;
    const orvel_ustring& name_;
};

// The caller's buffer: sized once from the stored size and filled in
// place, then swapped in only when all of it checked out, so that a failure
// leaves the caller's buffer as it was. Data that does not fit is
// DataMismatch.
class BufferOutput : public EntryOutput {
public:
    BufferOutput(std::vector<unsigned char>* buffer, std::uint64_t archiveSize, const orvel_ustring& name)
        : buffer_(buffer), archiveSize_(archiveSize), name_(name)
    {
    }
    bool accepts(const EntryRecord& entry) override;
    EntrySink* begin(Error*) override;
    bool writeFailure(const ReportingSink& sink, Error* error) const override;
    int keep(Error*) override;

private:
    std::vector<unsigned char>* buffer_;
    std::uint64_t archiveSize_;
    const orvel_ustring& name_;
    std::vector<unsigned char> bytes_;
    BufferSink filled_{&bytes_};
    std::uint64_t size_ = 0;  // the entry's, once accepted
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
