#pragma once

#include <minizip/ioapi.h>

namespace orvel {
namespace zip {
namespace detail {

// The fopen mode for a minizip open mode: read, update an existing file, or
// create one; null for any other. closeOnExec adds glibc's "e", so that a
// child process started meanwhile does not inherit the archive.
inline const char* stdioModeOf(int minizipMode, bool closeOnExec)
{
    if ((minizipMode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        return closeOnExec ? "rbe" : "rb";
    if (minizipMode & ZLIB_FILEFUNC_MODE_EXISTING)
        return closeOnExec ? "r+be" : "r+b";
    if (minizipMode & ZLIB_FILEFUNC_MODE_CREATE)
        return closeOnExec ? "wbe" : "wb";
    return nullptr;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
