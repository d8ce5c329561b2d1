#pragma once

#include <sys/types.h>

#include <ostream>
#include <string>

#include <zip/format/central_directory.h>
#include <zip/io/descriptor.h>
#include <zip/io/kept_folder.h>
#include <zip/io/replacement_file.h>
#include <zip/read/entry_extraction.h>
#include <zip/read/entry_reader.h>
#include <zip/read/entry_sink.h>
#include <zip/status/progress_reporter.h>
#include <zip/zip.h>

namespace orvel {
namespace zip {
namespace detail {

// Where an entry goes below the destination.
struct OutputNames {
    const orvel_ustring& destinationFolder;
    std::string normalName;  // below the destination, in normal form, as the file system spells it
    orvel_ustring outputPath;
    bool folderEntry;
};

// Fills *names (its destination given) for the entry of entryName, its name
// as text: false, with the reason in *error, for a name that extraction
// refuses before anything is made (one that leads out of the destination,
// or that the file system cannot hold).
bool placeBelowDestination(const orvel_ustring& entryName, OutputNames* names, Error* error);

// An entry's output below the destination: its folder, opened (made where
// missing) as the entry starts, then its file, made in place of what is at
// its name only once all of it is written, with its stored mode and its
// date. The data goes to stream instead when one is given; the folders are
// made all the same. keptFolder, when given, keeps each file's folder open
// for the next entries.
class OutputFile : public EntryOutput {
public:
    OutputFile(const OutputNames& names, const EntryRecord& entry, ReaderState* state,
               ProgressReporter* progress, KeptFolder* keptFolder, std::ostream* stream);

    int prepare(Error* error) override;
    EntrySink* begin(Error* error) override;
    int read(EntryReader* reader, ReportingSink* sink) override;
    bool writeFailure(const ReportingSink& sink, Error* error) const override;
    int keep(Error* error) override;
    void discard(bool cancelled) override;

    // Whether the entry got as far as its file (or stream): its path is
    // then recorded, whatever the result.
    bool reachedOutput() const { return reachedOutput_; }

private:
    bool openFolder(Error* error);
    bool createFile(Error* error);

    const OutputNames& names_;
    const EntryRecord& entry_;
    ReaderState* state_;
    ProgressReporter* progress_;
    KeptFolder* keptFolder_;
    std::ostream* stream_;
    std::string folderName_;  // below the destination: the entry's folder, or a folder entry itself
    std::string leaf_;        // the file's name in it
    Descriptor folder_;
    bool folderWasKept_ = false;
    mode_t mode_;
    bool modeStored_;
    // Made at its name when that is free, else beside it: so a link at the
    // name is replaced, never written through, and what was there survives
    // a failed entry.
    ReplacementFile file_;
    DescriptorSink descriptorSink_{-1};
    StreamSink streamSink_{nullptr};
    bool reachedOutput_ = false;
    bool noRoom_ = false;  // the mapped write found the disk full, with this errno:
    int mappedError_ = 0;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
