#pragma once

#include <minizip/zip.h>

#include <zip/status/progress_reporter.h>
#include <zip/write/archive_target.h>
#include <zip/write/entry_header.h>
#include <zip/write/entry_source.h>
#include <zip/write/writer_state.h>

namespace orvel {
namespace zip {
namespace detail {

// Adds one entry to archive from source: the one place that decides how an
// entry is compressed and stored. In order, the first that applies:
//
//   source has            how                                  with
//   compressed data       stored as it is (raw mode)           tree workers
//   whole data in memory  one libdeflate call, stored raw      WholeDeflater
//   past kWholeEntryLimit zlib on slices in parallel, joined   SlicedDeflater
//     bytes, level > 0    into one stream, stored raw
//   a stream, level > 0   zlib streaming, stored raw           StreamDeflater
//   anything else         minizip deflates as it is written    minizip
//
// Each way writes the headers minizip would write for the same level. The
// last way also serves when state is null (out of memory), and a level of 0,
// whose stored blocks gain nothing from a kept deflate state.
//
// The caller reports the entry's start to reporter; its data is reported
// here as it passes (data written in one piece, after the write, in pieces
// of a file's chunk), and its end once it is closed. A cancel at any of these
// reports fails the entry.
//
// Returns true when the entry was written and closed, and also, without
// writing, when no archive is open (archive null) or minizip refused to open
// the entry with no write failed: nothing of it is then in the archive, and
// *why says which. False when the
// source failed, a write or the close failed, or the reports were
// cancelled: the entry is then taken back from target, the file archive is
// written to, and leaves no trace in it; *why tells the reason, with an
// empty path where the caller knows the file or entry concerned. An entry
// that ran out of space fails so too, and gives its space back.
bool writeEntry(zipFile archive, ArchiveTarget* target, WriterState* state, const EntryHeader& header,
                EntrySource* source, ProgressReporter* reporter, Error* why);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
