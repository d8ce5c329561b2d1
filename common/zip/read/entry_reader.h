#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <minizip/unzip.h>

#include <zip/io/buffered_file.h>
#include <zip/format/central_directory.h>
#include <zip/format/stored_names.h>
#include <zip/read/archive_view.h>
#include <zip/read/data_check.h>
#include <zip/read/entry_sink.h>
#include <zip/read/mapped_inflate.h>
#include <zip/format/dos_time.h>
#include <zip/io/descriptor.h>
#include <zip/read/read_path.h>
#include <zip/read/whole_inflate.h>
#include <zip/zip.h>

namespace orvel {
namespace zip {
namespace detail {

class EntryReadAhead;

// What a reader object knows of its archive beyond minizip's handle.
struct ReaderState {
    BufferedFile* file = nullptr;  // opened by the handle's file functions, closed by the handle
    CentralDirectory directory;
    StoredNames names;        // the entries' names, read back from the directory
    ArchiveView view;         // what minizip's handle reads through
    std::size_t current = 0;  // the current entry's index in directory.entries
    // The entry open for reading is one we read ourselves, so minizip has
    // none open, and closing it has nothing to report.
    bool ownEntryOpen = false;
    // Whether the object was used to list entries, and to extract any: one
    // that only listed them has no entry's close to report on.
    bool listed = false;
    bool extractionTried = false;
    // Why the archive could not be opened, for every call that then fails.
    Error openError;
    // The archive is whole but holds no entry, which minizip 1.1 will not
    // open: nothing fails, and no entry is found.
    bool emptyArchive = false;

    // Why a call that needs the archive open fails without it, looking for
    // name (an entry's, or the archive's).
    Error withoutArchive(const orvel_ustring& name) const
    {
        Error error = openError;
        if (emptyArchive) {
            error.code = ErrorCode::NotFound;
            error.path = name;
        }
        return error;
    }
    LocalTimes localTimes;      // extracted files' dates
    Decompressor decompressor;  // for entries inflated whole
    // The destination folder, opened once a first entry is written below
    // it: what is made below is reached from here, never by its path.
    Descriptor destination;
    // While a whole archive is extracted, the workers that inflate its
    // entries ahead.
    EntryReadAhead* readAhead = nullptr;
};

// Reads one entry's data: every way an entry reaches a file, a stream or a
// buffer goes through here. In order: check, open, readTo. The readers the
// data goes to, and why minizip is the last of them, are choosePath's.
class EntryReader {
public:
    EntryReader(unzFile archive, ReaderState* state, std::size_t index);
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    const EntryRecord& entry() const { return entry_; }

    // Checks the entry's local header against its central record: name
    // bytes, method, and CRC-32 and sizes unless a data descriptor follows
    // the data; and that its data ends before the next local header and the
    // central directory. 0, or UNZ_BADZIPFILE for an inconsistent entry,
    // which closes the entry open before, as a failed open would.
    int check();

    // Chooses the entry's readers and opens the data: 0, UNZ_BADZIPFILE for
    // data we cannot read (another method, encryption), UNZ_INTERNALERROR
    // without memory, or minizip's code when it is the only reader. Needs a
    // successful check first.
    int open();

    // Reads all of the data to sink through the chosen readers and checks
    // its length and CRC-32: 0, UNZ_ERRNO when the sink fails, UNZ_CRCERROR
    // for a mismatch, or the last reader's own code (minizip's, or zlib's -3
    // for damaged data). Needs a successful open first.
    int readTo(EntrySink* sink);

    // Inflates a large deflated entry straight into the new, empty file at
    // outputDescriptor, in one call that reports no progress (see
    // inflateEntryMapped): kDone, kWriteFailed (errno set) when the disk
    // has no room for it, or kNotDone with the file empty, for readTo to
    // read the entry as if nothing had been tried. Needs a successful open
    // first.
    MappedOutcome readMapped(int outputDescriptor);

private:
    int refuse();
    int openInMinizip();
    int readThroughMinizip(std::uint64_t skip, bool singlePieces, EntrySink* sink, DataCheck* check);

    unzFile archive_;
    ReaderState* state_;
    std::size_t index_;
    const EntryRecord entry_;
    ReadPath path_;
    bool localZip64_ = false;      // the local header's sizes are ZIP64 ones
    std::uint64_t dataStart_ = 0;  // in the file, bytes before the archive included
    std::unique_ptr<unsigned char[]> window_;
    unsigned windowSize_ = 0;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
