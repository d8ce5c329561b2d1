#pragma once

#include <minizip/unzip.h>

#include <zip/read/entry_reader.h>
#include <zip/zip.h>

namespace orvel {
namespace zip {
namespace detail {

// Opens the archive through the buffered file functions, reads its central
// directory into *state, and opens it in minizip through a view that shows
// minizip the archive the library read. Puts in *reason what a new reader's
// LastError says: why the archive could not be opened (null is returned),
// or that its directory cannot be trusted. Nothing that may throw (out of
// memory) comes after the archive is open, which the reader's constructor
// could then not close.
unzFile openArchive(const orvel_ustring& archivePath, ReaderState* state, Error* reason);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
