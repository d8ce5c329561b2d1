#ifndef KESTOVA_ZIP_UNZATTACH_H
#define KESTOVA_ZIP_UNZATTACH_H

/* Reading a ZIP archive from a stream the caller already holds, in the style
 * of minizip's unzip interface. Plain C; callable from C and C++. */

#include <minizip/unzip.h>

#include <zip/export.h>

#ifdef __cplusplus
extern "C" {
#endif

/* unzOpen2 without the open step, without a default table and without
 * closing the stream on failure. stream is the caller's open, readable and
 * seekable stream; table says how to read it, and its eight
 * members are copied, so it need not outlive the call. The archive's end
 * record must lie in the last 65535 bytes of the stream, on disk 0, with
 * matching entry counts and its central directory before it; bytes before
 * the archive are allowed. ZIP64 records are not read.
 *
 * Returns a minizip read handle on which every unzip function works as on
 * one from unzOpen2, or NULL: for a NULL stream or table (no callback is
 * called), when the end record is missing or fails those checks, or when
 * memory runs out. On failure the stream is still open and still the
 * caller's.
 * While attached, zopen_file and zwrite_file are never called, and
 * zclose_file only by unzClose. Finish with exactly one of unzClose (the
 * stream is closed through the table) or unzDetach (it is handed back). */
KESTOVA_API unzFile unzAttach(voidpf stream, const zlib_filefunc_def* table);

/* unzClose without closing the stream. Releases the handle in *file, sets
 * *file to NULL and returns the stream it was attached to, open, positioned
 * wherever the last read left it. An entry left open is released without
 * its CRC check and nothing is reported. No callback of the caller's table
 * is called.
 *
 * Returns NULL when file or *file is NULL. Handles from unzOpen or unzOpen2
 * are not supported, since their stream belongs to minizip: for those it
 * returns NULL and leaves *file set, with the handle's current entry kept
 * and its stream seeked; close such a handle with unzClose. */
KESTOVA_API voidpf unzDetach(unzFile* file);

#ifdef __cplusplus
}
#endif

#endif /* KESTOVA_ZIP_UNZATTACH_H */
