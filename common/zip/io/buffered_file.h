#pragma once

#include <cstddef>
#include <cstdint>

#include <minizip/ioapi.h>

namespace orvel {
namespace zip {
namespace detail {

// An archive file opened through the functions below.
struct BufferedFile;

// Fills table with file functions for reading archives through two 64 KiB
// read-ahead windows, with positions kept in memory. minizip reads each
// central-directory record a few bytes per call and seeks before each
// record; through stdio every such seek drops the buffer and re-reads it.
// Results are those of the stdio functions: the same bytes, short reads at
// the end, -1 for a seek before the start, and a sticky error after a failed
// read. Read-only: a table for writing is never asked of it. Only regular
// files open: a FIFO or a device fails at once. The file is
// taken to keep the size it had when opened, as an archive being read does.
//
// When opened is not null, the table's open function stores the file it
// opens there. That file belongs to the archive handle opened through the
// table and is freed by its close; opened must outlive the handle.
void fillBufferedReadFunctions(zlib_filefunc64_def* table, BufferedFile** opened = nullptr);

// Reads count bytes at offset of a file opened through the table: from a
// window that holds them all, else straight from the system. The file's
// position and windows stay as they are. The count read, less at the end of
// the file, or -1 on an error.
long long readBufferedFileAt(BufferedFile* file, unsigned char* to, std::size_t count, std::uint64_t offset);

// Reads count bytes at offset through the read-ahead windows, as minizip's
// reads go, so that minizip finds them there again; the count read.
std::size_t readBufferedFile(BufferedFile* file, unsigned char* to, std::size_t count, std::uint64_t offset);

// The file's size when it was opened (less if it has shrunk since).
std::uint64_t bufferedFileSize(const BufferedFile* file);

// The errno of the first read of the file that failed, 0 when none has: a
// record found wanting after a failed read was not read at all.
int bufferedFileError(const BufferedFile* file);
// Forgets the failed reads so far, so that the next failure is told anew.
void clearBufferedFileError(BufferedFile* file);

// The file's descriptor, still the file's, for reads of its own (pread, a
// mapping).
int bufferedFileDescriptor(const BufferedFile* file);

// A file at path opened for reading through the functions above, closed on
// every path out. file() is null when it could not be opened.
class OpenedBufferedFile {
public:
    explicit OpenedBufferedFile(const char* path)
    {
        fillBufferedReadFunctions(&functions_);
        opened_ = functions_.zopen64_file(functions_.opaque, path, ZLIB_FILEFUNC_MODE_READ);
    }
    ~OpenedBufferedFile()
    {
        if (opened_ != nullptr)
            functions_.zclose_file(functions_.opaque, opened_);
    }
    OpenedBufferedFile(const OpenedBufferedFile&) = delete;
    OpenedBufferedFile& operator=(const OpenedBufferedFile&) = delete;

    BufferedFile* file() const { return static_cast<BufferedFile*>(opened_); }

private:
    zlib_filefunc64_def functions_;
    voidpf opened_ = nullptr;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
