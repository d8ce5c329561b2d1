// The stdio file-function table that minizip 1.1 keeps private. Kestova is
// linked before minizip, so clients that call fill_fopen_filefunc get this
// one, and with it these seven functions.
#include <zip/stdio_filefunc.h>

#include <cstdio>

#include <zip/io/stdio_mode.h>

extern "C" {

voidpf fopen_file_func(voidpf /*opaque*/, const char* filename, int mode)
{
    const char* fopenMode = orvel::zip::detail::stdioModeOf(mode, false);
    if (filename == nullptr || fopenMode == nullptr)
        return nullptr;
    return std::fopen(filename, fopenMode);
}

uLong fread_file_func(voidpf /*opaque*/, voidpf stream, void* buf, uLong size)
{
    if (stream == nullptr || (buf == nullptr && size > 0))
        return 0;
    return static_cast<uLong>(std::fread(buf, 1, size, static_cast<std::FILE*>(stream)));
}

uLong fwrite_file_func(voidpf /*opaque*/, voidpf stream, const void* buf, uLong size)
{
    if (stream == nullptr || (buf == nullptr && size > 0))
        return 0;
    return static_cast<uLong>(std::fwrite(buf, 1, size, static_cast<std::FILE*>(stream)));
}

long ftell_file_func(voidpf /*opaque*/, voidpf stream)
{
    if (stream == nullptr)
        return -1;
    return std::ftell(static_cast<std::FILE*>(stream));
}

long fseek_file_func(voidpf /*opaque*/, voidpf stream, uLong offset, int origin)
{
    if (stream == nullptr)
        return -1;
    int stdioOrigin;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            stdioOrigin = SEEK_SET;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            stdioOrigin = SEEK_CUR;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            stdioOrigin = SEEK_END;
            break;
        default:
            return -1;
    }
    // A backward move from the current position arrives as a wrapped
    // unsigned offset; the conversion to long brings it back.
    return std::fseek(static_cast<std::FILE*>(stream), static_cast<long>(offset), stdioOrigin) == 0 ? 0 : -1;
}

int fclose_file_func(voidpf /*opaque*/, voidpf stream)
{
    if (stream == nullptr)
        return EOF;
    return std::fclose(static_cast<std::FILE*>(stream));
}

int ferror_file_func(voidpf /*opaque*/, voidpf stream)
{
    // No stream cannot be a stream in good order.
    if (stream == nullptr)
        return 1;
    return std::ferror(static_cast<std::FILE*>(stream));
}

void fill_fopen_filefunc(zlib_filefunc_def* table)
{
    if (table == nullptr)
        return;
    table->zopen_file = fopen_file_func;
    table->zread_file = fread_file_func;
    table->zwrite_file = fwrite_file_func;
    table->ztell_file = ftell_file_func;
    table->zseek_file = fseek_file_func;
    table->zclose_file = fclose_file_func;
    table->zerror_file = ferror_file_func;
    table->opaque = nullptr;
}

}  // extern "C"
