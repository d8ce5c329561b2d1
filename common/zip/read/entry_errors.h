#pragma once

#include <zip/format/central_directory.h>
#include <zip/zip.h>

namespace orvel {
namespace zip {
namespace detail {

// Why an entry's data could not be opened, which EntryReader::open tells
// only as UNZ_BADZIPFILE: encryption, a method we do not read, or else an
// entry that contradicts itself.
ErrorCode refusalCode(const EntryRecord& entry);

// Whether the entry's central record leaves room for its local header and
// data where the directory puts them: before the next local header or the
// directory, for a local header without an extra field. Not so for a
// damaged or inconsistent record either. Extraction refuses any other entry,
// folders too, before reading its local header (EntryReader::check).
bool fitsWhereRecorded(const EntryRecord& entry);

// Whether extraction may take the entry, as far as its central record
// tells: it fits where recorded and, for a file, its data is stored or
// deflated, not encrypted (see isReadableData), with an uncompressed size
// its compressed data can give (see sizesArePlausible: a stored entry's
// is at most its compressed size). archiveSize is the file's.
bool recordAllowsExtraction(const EntryRecord& entry, std::uint64_t archiveSize, bool folder);

// Why reading an entry's data failed, when writing it out did not: from the
// result of the reader that gave up (minizip's or zlib's code).
ErrorCode readFailureCode(int result);

// For one extracting call: as it starts, forgets the archive's earlier
// failed reads; as it ends, a failure found in what was read after a read
// of the archive failed becomes that read's, ReadFailed with its errno (the
// records or data were never read: the disk failed, not the archive).
// Failures of the outputs, the callback or memory keep their own.
class ReadFailureScope {
public:
    ReadFailureScope(BufferedFile* file, Error* error) noexcept;
    ~ReadFailureScope();
    ReadFailureScope(const ReadFailureScope&) = delete;
    ReadFailureScope& operator=(const ReadFailureScope&) = delete;

private:
    BufferedFile* file_;
    Error* error_;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
