#ifndef KESTOVA_ZIP_STDIO_FILEFUNC_H
#define KESTOVA_ZIP_STDIO_FILEFUNC_H

/* minizip's stdio file-function table. fill_fopen_filefunc (declared in
 * <minizip/ioapi.h>) fills a zlib_filefunc_def with these seven functions,
 * in member order, and a NULL opaque. Each takes the opaque first and ignores
 * it; all but fopen_file_func take a stdio FILE* as the stream. Kestova
 * supplies them because the minizip it links keeps its own private; link
 * Kestova before minizip so that fill_fopen_filefunc is Kestova's. */

#include <minizip/ioapi.h>

#include <zip/export.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A NULL table is left alone: nothing is written. */
KESTOVA_API void fill_fopen_filefunc(zlib_filefunc_def* table);

/* A NULL stream, or a NULL buffer with a size above 0, fails before stdio is
 * called: 0 bytes transferred, -1 from ftell_file_func and fseek_file_func,
 * EOF from fclose_file_func, and an error (1) from ferror_file_func. */

/* fopen with "rb" when (mode & 3) is ZLIB_FILEFUNC_MODE_READ, else "r+b"
 * with ZLIB_FILEFUNC_MODE_EXISTING, else "wb" with ZLIB_FILEFUNC_MODE_CREATE;
 * NULL for any other mode or a NULL name. */
KESTOVA_API voidpf fopen_file_func(voidpf opaque, const char* filename, int mode);
/* fread and fwrite of size one-byte items; the count transferred. */
KESTOVA_API uLong fread_file_func(voidpf opaque, voidpf stream, void* buf, uLong size);
KESTOVA_API uLong fwrite_file_func(voidpf opaque, voidpf stream, const void* buf, uLong size);
/* ftell's result. */
KESTOVA_API long ftell_file_func(voidpf opaque, voidpf stream);
/* fseek from the start, the current position or the end (origins 0, 1, 2);
 * 0 on success, -1 when fseek fails or for any other origin. */
KESTOVA_API long fseek_file_func(voidpf opaque, voidpf stream, uLong offset, int origin);
/* fclose's and ferror's results. */
KESTOVA_API int fclose_file_func(voidpf opaque, voidpf stream);
KESTOVA_API int ferror_file_func(voidpf opaque, voidpf stream);

#ifdef __cplusplus
}
#endif

#endif /* KESTOVA_ZIP_STDIO_FILEFUNC_H */
