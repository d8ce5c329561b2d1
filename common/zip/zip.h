#pragma once

// Kestova: ZIP archives, gzip data and CRC-32 for desktop applications.
//
// Paths and entry names are orvel_ustring values; their utf8() bytes are
// what reaches the file system and the archive. No function throws on a
// failure of the archive or the file system: results say what happened.
//
// Threads: separate objects may be used on separate threads at once, and so
// may the free functions, as long as no two of them write the same file.
// One object may not be used from two threads at once: a caller that shares
// one guards it with a lock of its own. AddFileorFolderToZip and
// FileorFolder may read and compress a folder tree's files on worker
// threads of their own, and AddFileToZip, AddFileorFolderToZip,
// FileorFolder and AddBufferToZip compress a large entry's data in slices
// on worker threads of their own, all ended before they return; the
// archive's bytes do not depend on how many there are, or on whether there
// are any: how an entry is compressed follows from its size and
// compression level alone. Extract and UnZip of an archive file may
// likewise read and inflate the next entries into memory on workers while
// the calling thread makes the files, in order, and a large entry or gzip
// member decoded straight into its file has its compressed data read, and
// that file's pages faulted in, by workers ahead of the decoder; results,
// files and reports are those of one thread.
//
// Memory: std::bad_alloc passes through from the library's own strings and
// containers: the orvel_ustring conversions of paths and names, the ignore
// set, the folder listing of AddFileorFolderToZip, the central directory an
// UnZipper reads as it opens (40 bytes per entry, 72 for one whose sizes or
// offsets pass 4 GiB; names are read back from the archive when they are
// needed), RecordedPaths,
// ExtractFileToBuffer's result (a vector of the entry's stored size, held
// beside the caller's buffer until it replaces it) and
// ExtractGzippedBuffer's output as it grows. The working buffers of
// compressing, copying and reading are allocated without throwing; when one
// cannot be had the call fails (false, or -104 from ExtractCurrentFile).
//
// The working memory of a call does not grow with the size of a file, an
// entry or a gzip stream: the data passes through in pieces of a bounded
// size. Only results held in memory grow with the data (ExtractFileToBuffer's
// buffer, ExtractGzippedBuffer's output), and the containers listed above
// with the number of files and entries. A large entry extracted to a file,
// and a gzip file decoded by libdeflate (see ExtractCurrentFile and
// ExtractGzippedFile), are decoded in one call instead: their compressed
// data is read into memory of the call's own, at most 1 GiB and an eighth
// of the machine's memory (larger data streams), held until the decode
// ends; their output is its new file mapped, whose pages count in the
// process's resident size, but as that file's page cache, which the system
// writes back and reclaims as it needs. No file that another process can
// cut short is ever read through a mapping, so a truncation meanwhile is a
// failed or short read, never a fault (SIGBUS) that ends the process.
//
// Null pointers follow one rule. A null pointer with a length of 0 is empty
// data, taken as any empty input is. A null pointer where a call must read
// data (a length above 0) or put its result makes the call fail before it
// reads or writes anything: false, 0 or NULL, as each call's comment says.
// Two pointers are optional, and their comments say what null means:
// ExtractFileToOStream's stream and filetime's dosDate. CalculateCrc32 keeps
// zlib's crc32 results, null data giving 0 whatever the count, since callers
// take crc32(0, NULL, 0) for the start value; a negative count reads
// nothing and returns the running value. The C functions of
// <zip/unzattach.h> and <zip/stdio_filefunc.h> follow the same rule.
//
// Output: the library prints nothing but the UnZipper destructor's message
// on standard output (see ~UnZipper).

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <utils/ustring.h>
#include <zip/export.h>

namespace orvel {
namespace zip {

using orvel::utils::orvel_ustring;

namespace detail {
class ArchiveTarget;
class CallbackRun;
class FileAdder;
class KeptFolder;
class ProgressReporter;
struct ReaderState;
struct WriterState;
}  // namespace detail

// ===========================================================================
// Errors, progress and listing
// ===========================================================================

// Why a call failed. Every refusal the library makes has one of these
// codes; a call that succeeds leaves None.
enum class ErrorCode : int {
    None = 0,             // the last call succeeded
    Cancelled,            // the progress callback returned false
    NoArchiveOpen,        // the object holds no archive
    InvalidArgument,      // a null pointer where data or a result was needed, an empty path,
                          // a compression value outside its enum
    NotFound,             // no file at the path, or no entry of that name
    NotAnArchive,         // no end record: the file is no ZIP archive
    InconsistentArchive,  // records that contradict each other or the file
    UnsupportedMethod,    // an entry compressed by a method other than stored or deflate
    Encrypted,            // an encrypted entry
    DamagedData,          // compressed data that does not decode, or ends early
    DataMismatch,         // data whose CRC-32 or length differs from what its record says
    NameRefused,          // a name leading outside the destination, or one the file system
                          // cannot hold (a component over 255 bytes, a path over its limit);
                          // for a writer, a name its reader would not give back
    LinkOnPath,           // a link to a folder on an output path
    ArchiveBusy,          // another appender holds the archive
    EntryTooLarge,        // too large for an entry without ZIP64 records
    NotRegularFile,       // a FIFO, socket, device or folder where a file's data was needed
    FileChanged,          // a file that changed while it was read, and again when read once more
    ReadFailed,           // a file or the archive could not be read (also its status), with the
                          // errno: records found wanting after a failed read are this, never
                          // InconsistentArchive or NotFound
    WriteFailed,          // a file could not be created, written, synced or renamed
    DiskFull,             // no space left, a quota or the file-size limit reached
    PermissionDenied,     // the system refused access (EACCES, EPERM, EROFS)
    OutOfMemory,          // memory for the work could not be had
    CallInProgress,       // a call made from inside the object's own progress callback
    NotGzipData,          // no gzip member where gzip data was expected
};

// What went wrong in the last call of an object, or in a free function
// given an Error*.
struct KESTOVA_API Error {
    ErrorCode code = ErrorCode::None;
    int systemError = 0;  // the errno behind the failure, 0 where none applies
    orvel_ustring path;   // the file or entry concerned, empty where none
    // One line of English: what failed, the path and the system's words,
    // such as "disk full: photos/a.jpg (No space left on device)"; "no
    // error" for None.
    std::string message() const;
};

// Where a long call has got. Counts are of the call that reports them:
// bytes are uncompressed data, read from files when writing and written
// out when extracting.
struct Progress {
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;  // 0 when not known in advance
    std::uint64_t entriesDone = 0;
    std::uint64_t entriesTotal = 0;  // 0 when not known in advance
    orvel_ustring current;           // the entry being written or extracted
};

// Called on the caller's own thread, never on a worker: once as each entry
// starts, once as it ends, and at least every 4 MiB of data in between,
// but for a large entry extracted to a file in one call (see
// UnZipper::ExtractCurrentFile), whose bytes are reported once, at its end.
// Returning false cancels the call at that report: it fails with
// ErrorCode::Cancelled (see each class for what a cancel leaves). An
// exception thrown by the callback cancels the call there in the same way,
// leaving what that cancel leaves (LastError Cancelled), and then passes on
// to the call's caller unchanged. From inside the callback, a call on the
// same object is refused before it does anything: it returns its failure
// value (false, 0, or -102 from ExtractCurrentFile; SetProgressCallback
// changes nothing) and LastError says CallInProgress until the callback
// returns, when it is the running call's again, which goes on as if the
// refused call had never been made. IsOpen, IgnoreFile, LastError, Entries,
// VisitEntries, RecordedPaths and the recording switch work as usual.
using ProgressCallback = std::function<bool(const Progress&)>;

// One entry of an archive's central directory.
struct EntryInfo {
    // The name decoded to text: UTF-8 when the entry is flagged so (bit 11)
    // or carries an Info-ZIP Unicode Path field (0x7075) whose CRC-32
    // matches the stored name; otherwise the stored bytes when they are
    // valid UTF-8, else the bytes read as code page 437. Extraction writes
    // this name.
    orvel_ustring name;
    std::string storedName;  // the name's bytes as the archive stores them
    std::uint64_t size = 0;  // uncompressed
    std::uint64_t compressedSize = 0;
    std::uint32_t crc32 = 0;
    std::uint16_t method = 0;  // 0 stored, 8 deflated, others as the archive says
    std::time_t modified = 0;  // the local time extraction gives the file
    std::uint32_t mode = 0;    // Unix type and permission bits, 0 when none are stored
    bool isFolder = false;     // the name ends with "/"
    bool isEncrypted = false;
    // Extractable: a consistent record in a readable directory, with a name
    // that stays inside the destination, room for its local header and data
    // before the next local header or the directory, and for a file, data
    // stored or deflated without encryption, whose uncompressed size its
    // compressed data can give (a folder's data is never read). Only extraction
    // sees a local header that disagrees with its record, data that does not
    // decode or check out, and a path the destination's file system refuses.
    bool isSupported = false;
};

// ===========================================================================
// Writer
// ===========================================================================

// Creates a ZIP archive, or appends to an existing one, from files, folder
// trees and memory buffers. Every entry is deflated (method 8) and carries
// no comment or Unix mode. A name that is well-formed UTF-8 beyond ASCII is
// flagged as UTF-8 (general-purpose bit 11) and spelled out again in
// Info-ZIP's Unicode Path extra field (0x7075), in both headers, so that
// every tool shows its characters; other names carry no flag and no extra
// field, their bytes stored as given. An entry whose name is no UTF-8 is
// marked as made on Unix ("version made by" 3), with the mode 0644 (0755
// for a folder), so that readers keep its bytes rather than read them as
// code page 437. Every entry's date is a valid
// MS-DOS date: files are stamped with their local modification time,
// clamped to 1980-01-01 00:00:00 .. 2107-12-31 23:59:58; buffers, and files
// whose status cannot be read, with 1980-01-01 00:00:00. The archive has no
// ZIP64 records, so sizes and deflated sizes must stay below 4 GiB - 1: a
// file or buffer of n bytes is refused, before anything is written, when
// deflate could make more than 4 GiB - 2 bytes of it (at worst n + n/4096 +
// n/16384 + n/2^25 + 7 bytes, rounding each share down), that is from about
// 4 GiB - 1.25 MiB up. Not copyable: the object owns its archive.
//
// Each entry's headers (flags, attributes, sizes, CRC-32) are those zlib and
// minizip write at the same level. The compressed data may differ from
// zlib's; it inflates to the same bytes and is no larger than zlib's on
// ordinary data (text, binaries, mixed files), but for an entry too large
// to compress in one piece (deflated but for NoCompression; see
// bench/README.md), which is compressed in slices joined into
// one deflate stream: at most 0.5% larger than zlib's one stream at the
// same level. Repetitive data (a few lines repeated, runs of zeros), which
// deflates to a few percent of its size or less, is the exception: there
// any entry may be larger than zlib's one stream by 0.5% of that stream
// plus 1% of the data's size (measured: up to 1.6 times zlib's stream,
// 0.45% of the data more; bench/README.md, "Entry sizes on repetitive
// data"). The object keeps
// its compressors from one entry to the next until it is destroyed; what
// they hold is bounded, whatever the sizes of the files and buffers added
// (bench/README.md gives the figures).
//
// Every call but IgnoreFile, IsOpen, SetProgressCallback and LastError sets
// LastError (the constructors through OpenZip): ErrorCode::None when it
// succeeded, otherwise why it failed, with the errno behind it and the file
// concerned (a file added, the archive for a failed write, an entry's name
// for a buffer). The calls that return true without writing say why there
// too: NoArchiveOpen with no archive open, the failure behind a refusal by
// minizip (WriteFailed when it gave no errno); a path skipped (ignored, the
// archive itself) leaves None, as nothing failed.
class KESTOVA_API Zipper {
public:
    // A fixed underlying type keeps any int a valid value, so a value outside
    // the four enumerators can be detected and refused. Each value names the
    // zlib level that the entry's headers record.
    enum ZipCompression : int {
        NoCompression = 0,       // deflate level 0: stored deflate blocks
        FastCompression = 1,     // level 1
        BestCompression = 2,     // level 9
        DefaultCompression = 3,  // zlib's default level (6)
    };

    // Open archivePath as OpenZip does; a failed open is not reported (the
    // object then holds no archive, and its adds return true without writing:
    // IsOpen tells).
    Zipper(const orvel_ustring& archivePath, const orvel_ustring& baseFolder, bool append);
    // As above, with paths that AddFileToZip skips (compared with ComparePath).
    Zipper(const orvel_ustring& archivePath, const orvel_ustring& baseFolder,
           std::set<orvel_ustring> ignoreSet, bool append);
    // Closes the archive if one is open, writing its central directory.
    virtual ~Zipper() { CloseZip(); }

    Zipper(const Zipper&) = delete;
    Zipper& operator=(const Zipper&) = delete;

    // Closes any open archive, then opens archivePath: created (an existing
    // file replaced) or, with append set and a file there, opened to add
    // entries after the existing ones. Either way the archive is written to
    // a new file beside it (".kestova-" and six characters), which replaces
    // it at CloseZip: the archive at the path is replaced only when CloseZip
    // succeeds; until then, and after any failure, what was there stays. A
    // created archive has mode 0666 less the umask, or the mode of the file
    // it replaces; a link at the path is replaced by the new file, not
    // written through: a created archive lands at the name given, never
    // where a link (dangling or planted, say) would send it. A device or a
    // FIFO there is written in place. An append through a link updates the
    // archive the link names and keeps the link, as Info-ZIP and Python do. An append first checks
    // that the file is a whole archive (its end record complete, one disk, a
    // central directory that holds the records it counts, local headers
    // inside the file, no data before a ZIP64 archive, no end record
    // signature after its own), takes an advisory lock on it (flock), and
    // starts from a copy of it with its mode. An archive of no entries (the
    // one FileorFolder makes of an empty folder) takes entries as a new
    // archive does and keeps its comment. A non-empty baseFolder replaces
    // the stored one (normalised, ending with "/"). True when an archive is
    // open. False for an empty path (stored paths unchanged), when the new
    // file cannot be made beside the archive (a folder without write
    // permission), when the path is a folder or a file without write
    // permission, or for an append to a file that is not a whole archive or
    // that another appender holds (no waiting); an existing file is then
    // left untouched. LastError: InvalidArgument for the empty path;
    // NotRegularFile with EISDIR for a folder; PermissionDenied (EACCES,
    // EROFS) for a file or folder that may not be written; NotFound when the folder is
    // missing; NotAnArchive for an append to a file with no end record,
    // InconsistentArchive to one whose records do not hold together;
    // ArchiveBusy when another appender holds the lock; WriteFailed or
    // DiskFull when the new file cannot be made or the copy written. A
    // status of the path that cannot be read for another reason than ENOENT
    // (EIO, say), or a failed read of the archive appended to, fails with
    // its errno's code (ReadFailed for EIO), the file kept: an append never
    // becomes a create, and a create never replaces a file whose mode it
    // cannot read.
    bool OpenZip(const orvel_ustring& archivePath, const orvel_ustring& baseFolder, bool append);

    // Writes the central directory (with ZIP64 end records from 65,535
    // entries on) and closes the archive, syncs it to the disk (fsync),
    // renames it over the path and syncs the folder. True when nothing was
    // open or all of that succeeded, also after an add that failed for
    // space: the archive then holds the entries before and after it. False otherwise: the path is then left
    // as it was before OpenZip (an appended archive with none of the entries
    // added since, no file where there was none), unless only the folder's
    // sync failed (an I/O error), after which the new archive is in place
    // but may not survive a power loss. A process killed before the rename
    // leaves the path as it was, and the new file beside it. LastError after
    // false: DiskFull (ENOSPC, EDQUOT, or EFBIG at the file-size limit) or
    // WriteFailed with the errno of the write, sync, close or rename that
    // failed, for the archive's path.
    bool CloseZip();

    // True while an archive is open: after a successful OpenZip (or a
    // constructor whose open succeeded) and until CloseZip. The adding
    // functions return true without writing when it is false, so this is how
    // a caller tells a Zipper that writes from one that only accepts.
    bool IsOpen() const { return archive_ != nullptr; }

    // Names the entries of later adds from baseFolder, as OpenZip's does,
    // without closing the archive, so that paths in several folders go into
    // one archive through one open (one lock, one replacement); an empty
    // baseFolder names them by their paths. LastError: None. From inside the
    // progress callback it changes nothing.
    void SetBaseFolder(const orvel_ustring& baseFolder);

    // Archives a file, or every file below a folder, into archivePath + ".zip"
    // (entry names relative to baseFolder; keepFolders keeps their folders).
    // False when the archive cannot be opened, a folder of the tree cannot be
    // opened, a file fails, or the archive cannot be closed; whatever can be
    // read is archived all the same. A path naming nothing gives an empty
    // archive and true.
    static bool FileorFolder(const orvel_ustring& path, const orvel_ustring& baseFolder, bool append,
                             bool keepFolders);

    // Adds a file, or every file below a folder, to the open archive. False
    // when any file failed, or when the folder or any folder below it could
    // not be opened or read (no permission, say), so that a file left out is
    // never left out silently; everything that can be read is still added.
    // Files are found and read however deep the tree, also below paths
    // longer than the system opens in one call. A path that names nothing
    // (ENOENT, ENOTDIR) gives true and adds nothing; one whose status cannot
    // be read otherwise gives false with its errno (ReadFailed for EIO). The files of a tree are read and
    // compressed ahead on worker threads; the archive is byte for byte what
    // AddFileToZip gives for each file in turn, except that a file changed
    // since it was read is read again, as it is when its turn comes.
    // LastError is the first failure, of the listing or of a file: a folder
    // that could not be opened or read gives its errno's code
    // (PermissionDenied for EACCES) with that folder's path. A cancel stops
    // the tree at once, before any further file: LastError is then
    // Cancelled, whatever failed before. Failures() names every folder and
    // file left out, not only the first.
    bool AddFileorFolderToZip(const orvel_ustring& path, bool keepFolders);

    // Every failure of the last AddFileorFolderToZip, in the order met: each
    // folder of the tree that could not be opened or read, then each file
    // that failed, then a cancel (Cancelled) when there was one. Empty after
    // a call that left nothing out; the other calls leave it as it was.
    const std::vector<Error>& Failures() const { return failures_; }

    // True when path equals (ComparePath) an element of the ignore set.
    bool IgnoreFile(const orvel_ustring& path);

    // Adds one file as an entry named by its path relative to the base folder
    // (keepFolders) or by its file name alone, dated with its clamped local
    // modification time. With keepFolders, a file outside the base folder
    // (or any file, with no base folder) is named by its normalised path,
    // made absolute when it would climb with "..": no stored name has a ".."
    // component, and the reader takes an absolute name below its
    // destination. False, nothing written, when such a path cannot be made
    // absolute (the current folder is gone). Returns true without writing
    // when the path is ignored, or is the open archive itself by whatever
    // path (its own path as ComparePath sees it, or the same device and
    // inode: through a link, a linked folder or a hard link; both the new
    // file being written and the old archive it is to replace), or when no
    // archive is open (IsOpen false) or minizip refuses to open the entry
    // without a failed write. False when the file is missing, cannot be read, is no regular file (a
    // FIFO, a socket or a device gives false at once, never waiting), is too
    // large for the archive however it deflates (see the class comment), or
    // the entry cannot be written or closed. The data is one version of the
    // file: one whose size, modification time or change time differ between
    // the start and the end of its reading is read once more, and gives
    // false when it changes again. An entry lands whole or not at all: after
    // false the archive holds no trace of it, and the entries before it are
    // intact (when even that cannot be had, CloseZip fails, which leaves
    // what was at the archive's path before). An entry that runs out of
    // space (DiskFull) is cut off the file, its space given back: later adds
    // that fit land, and CloseZip keeps the entries that did, when their
    // directory fits (under a file-size limit, with the records of the
    // entries that failed, dropped after). LastError after false:
    // NotFound, PermissionDenied or ReadFailed with the errno of the status,
    // open or read that failed; NotRegularFile; EntryTooLarge (also for a
    // file that grows past the limit as it is read); FileChanged; DiskFull
    // or WriteFailed, for the archive's path, when the archive could not be
    // written; Cancelled.
    bool AddFileToZip(const orvel_ustring& path, bool keepFolders);

    // Streams the file's bytes into the open entry, in pieces of a fixed size
    // however large the file. False with no archive open, an empty path, an
    // unreadable file or one that is no regular file, a read error, a file
    // that changed while it was read, a refused write, or more bytes than an
    // entry without ZIP64 can hold; the bytes written before stay in the
    // entry. LastError as for AddFileToZip; NoArchiveOpen with no archive.
    // Not reported to the progress callback.
    bool CopyFileToZipArchive(const orvel_ustring& path);

    // Adds length bytes at data as one entry named exactly entryName, dated
    // 1980-01-01 00:00:00, the earliest valid date. An empty vector, or a null
    // data with length 0, makes an empty entry (sizes and CRC-32 0).
    // True without writing when no archive is open (IsOpen false) or minizip
    // refuses the entry. False, with nothing written and no byte of data
    // read, for a null data with a length above 0 (whether or not an archive
    // is open, as for the names below), a name the reader would refuse or
    // not give back (NameRefused): empty, holding a zero unit, with ".."
    // that climb out ("../a", "a/../../b", "/../a"), naming the destination
    // itself (".", "a/..") or a folder ("d/") with data; an absolute name
    // ("/a/b") is stored as given and read back below the destination.
    // False too for a compression value outside the enum or a length too large
    // for the archive however it deflates (see the class comment); false too
    // when the write or close fails, leaving no trace of the entry, as
    // AddFileToZip does (DiskFull costs that entry alone). LastError after
    // false: InvalidArgument (the null data, the compression value),
    // NameRefused, EntryTooLarge, DiskFull or WriteFailed,
    // Cancelled; its path is the entry's name, or the archive's for a
    // failed write.
    bool AddBufferToZip(const orvel_ustring& entryName, const unsigned char* data, unsigned long length,
                        ZipCompression compression);
    bool AddBufferToZip(const orvel_ustring& entryName, const std::vector<unsigned char>& data,
                        ZipCompression compression);

    // Closes the archive without keeping anything: the path is left as it
    // was before OpenZip (a created archive leaves no file, an appended one
    // is untouched, and no ".kestova-" file stays beside it; a device or a
    // FIFO written in place keeps what was written). True when nothing was
    // open or the new file was removed.
    bool Discard();

    // Reports the progress of each later adding call (AddFileToZip,
    // AddFileorFolderToZip, AddBufferToZip) on the caller's thread, never
    // on a tree's workers; an empty callback stops the reports. Each call
    // counts its own work: entriesTotal is 1 for a file or a buffer and the
    // number of files listed for a tree (less those skipped by name: the
    // ignored paths and the archive); bytesTotal the buffer's length or the
    // files' sizes as they were when the call began (0 for a file whose
    // status cannot be read). An entry is reported as it starts (bytes not
    // yet counted), as its data passes (a streamed file as its chunks are
    // written, data written in one piece once it is written, and a file or
    // buffer compressed in slices as each slice is written, in pieces of
    // 32 KiB, so that reports stay at most 4 MiB and a piece apart), and as
    // it ends, once it is complete in the archive. A file read once more
    // because it changed has its bytes counted again; a failed entry has no
    // end report. Nothing is reported for a path skipped or with no archive
    // open. A cancel (false from the callback, at any report, the end one
    // included) fails the call with ErrorCode::Cancelled: the entry being
    // written leaves no trace (the archive is byte for byte the one written
    // without it), the entries added before it stay, and the archive stays
    // open, for CloseZip to keep them or Discard to drop everything. The
    // callback is not called again in that call. An exception from the
    // callback leaves the same, then passes on. From inside the callback,
    // OpenZip, CloseZip, Discard and the adding calls (CopyFileToZipArchive
    // too) are refused, false with CallInProgress, and this call changes
    // nothing (see ProgressCallback).
    void SetProgressCallback(ProgressCallback callback)
    {
        if (callbackRun_ == nullptr)
            progress_ = std::move(callback);
    }

    // Why the last call of this object failed; ErrorCode::None after one
    // that succeeded (see the class comment for calls that return true
    // without writing).
    const Error& LastError() const { return lastError_; }

    // As FileorFolder above, reporting to progress (see SetProgressCallback)
    // and, when error is not null, putting the reason for a false result
    // there (None after true): the first failure of the open, the adds
    // (see AddFileorFolderToZip) and the close. When failures is not null
    // it is replaced by every failure, in order: the open's, each of the
    // adds' (see Failures), the close's; empty after true. A cancel discards
    // the archive: the path is left as it was; so does an exception from the
    // callback, with error Cancelled, before the exception passes on.
    static bool FileorFolder(const orvel_ustring& path, const orvel_ustring& baseFolder, bool append,
                             bool keepFolders, const ProgressCallback& progress, Error* error = nullptr,
                             std::vector<Error>* failures = nullptr);

private:
    // Adds files for AddFileToZip and AddFileorFolderToZip, inside the
    // library.
    friend class detail::FileAdder;

    orvel_ustring archivePath_;
    orvel_ustring baseFolder_;
    zipFile archive_ = nullptr;
    std::set<orvel_ustring> ignoreSet_;
    // The compressors kept for all entries, made on first use. The deleter
    // is a pointer set by the constructors, so the inline destructor needs
    // no symbol from the library.
    std::unique_ptr<detail::WriterState, void (*)(detail::WriterState*)> writer_;
    // The file minizip writes: the archive, or the copy an append goes to.
    std::unique_ptr<detail::ArchiveTarget, void (*)(detail::ArchiveTarget*)> target_;
    ProgressCallback progress_;
    // Set while the progress callback runs: calls from inside it are refused.
    detail::CallbackRun* callbackRun_ = nullptr;
    Error lastError_;
    std::vector<Error> failures_;
};

// ===========================================================================
// Reader
// ===========================================================================

// Reads a ZIP archive and writes its entries out under a destination folder.
// Only stored and deflated, unencrypted entries are extracted; ZIP64 fields
// are read. Each entry is written under its name as text (EntryInfo::name):
// UTF-8 when flagged so or spelled out by a matching Unicode Path field,
// the stored bytes when they are UTF-8 or the entry was made on a host
// other than MS-DOS or Windows ("version made by" 0, 6, 11, 14), and
// otherwise the bytes read as code page 437, as Info-ZIP's unzip reads
// them. A Unicode Path name that ends with "/" where the stored name does
// not, or the other way round, is ignored: whether an entry is a folder is
// its stored name's to say. A file gets its stored permission bits, always
// readable by its owner; one with none stored, or a link's (extracted as a
// regular file), gets 0666 less the umask, as a new file does.
// The entries are the records of the central directory (an
// end record's count that wrapped past 65,535 is taken as such); directory bytes that belong to no record
// make the whole archive inconsistent (nothing is extracted, lookups fail). The end records are the ones that
// check out, whatever signature bytes names or the archive comment hold, and bytes before the archive (a
// self-extractor's stub) are skipped, ZIP64 or not. Every output path stays inside the destination: an
// absolute name lands below it with its leading "/" characters dropped ("/a/b.txt" as a/b.txt;
// "/" names the destination itself), names whose ".." components lead
// outside it (after that drop: "/../x" too) and paths through a link to a
// folder below the destination are refused, also when a folder is replaced
// by a link between entries or while one is extracted, and a link at a
// file's name is replaced, never written through. The destination itself
// may be reached through a link. Extract (and UnZip) without a progress
// callback opens a folder once for a run of files in it: should another
// process move that folder or put a link in its place meanwhile, the rest
// of the run follows the folder, never the link.
// Every file read to its end has its CRC-32 and length checked. A damaged
// entry gives the result that minizip and zlib give. A failed extraction
// leaves in a stream, and in a file that stays behind (see
// ExtractCurrentFile), a prefix, of unspecified length, of what the entry's
// data decodes to, and a buffer as it was. An entry
// using one of the malformed encodings that zlib refuses and libdeflate
// decodes (see ExtractGzippedBuffer) is extracted when the library decodes
// it whole, which depends on its size (see bench/README.md),
// and its CRC-32 and length check out; otherwise it fails as it does with
// zlib. Not copyable: the object owns its archive.
class KESTOVA_API UnZipper {
public:
    // Opens the archive; a missing or unreadable archive makes every later
    // operation fail (LastError: NotRegularFile with EISDIR for a folder).
    // The destination folder is normalised (empty: the current folder).
    explicit UnZipper(const orvel_ustring& archivePath);
    UnZipper(const orvel_ustring& archivePath, const orvel_ustring& destinationFolder);
    // Closes the archive. If closing the open entry reports an error, prints
    // "error %d with zipfile in unzCloseCurrentFile\n" to standard output:
    // -102 when no entry's data is open (nothing was extracted, or the last
    // entry tried could not be opened or was refused), -105 when the open
    // entry was read to its end by minizip and found with a wrong CRC-32.
    // An object that only listed entries (Entries, VisitEntries) and made
    // no extracting call prints nothing.
    ~UnZipper();

    UnZipper(const UnZipper&) = delete;
    UnZipper& operator=(const UnZipper&) = delete;

    // Extracts every entry from the current one on, creating the destination
    // folder first. Returns the number of entries, or 0 when anything fails
    // (entries extracted before the failure stay on disk), and at once for
    // an archive whose end record's count disagrees with its entries, or
    // whose directory was refused on opening (InconsistentArchive, though
    // no entry is listed; only a readable archive of no entries gives 0
    // with None). There
    // is no rewind: after a lookup (ExtractFile and the like) or an earlier
    // Extract, it extracts from the current entry to the last, then reaches
    // the end of the list before it has counted every entry and returns 0
    // (an archive of one entry gives 1 again). After 0, LastError says why,
    // except for an archive of no entries: a read of the archive that
    // failed is ReadFailed with its errno, whatever it left unread; a
    // destination that cannot be made is the mkdir's errno's code
    // (PermissionDenied for EACCES).
    int Extract();

    // Extracts the current entry: 0 on success; -1 for a refused name (one
    // leading outside the destination or through a link to a folder, or one
    // the file system cannot hold: a component over 255 bytes, a path over
    // its limit; nothing is made) or a failed folder or file operation (a
    // file that cannot be created, written or closed); -103 for an entry
    // inconsistent with its local header or overlapping another (nothing is
    // made) or data that cannot be read (a method other than stored or
    // deflate, encryption); -104 when out of memory; -105 for a CRC-32 or
    // length mismatch; -102 for a call from inside this object's progress
    // callback (see ProgressCallback); or minizip's code (-3 for damaged
    // data). A file that
    // fails after it was created stays behind where the name was free;
    // where a file or link was at the name, that stays instead. A file whose
    // mode cannot be set fails too (-1, with the errno), but on a file
    // system that keeps no modes. A process killed while it writes over a
    // name leaves that name as it was and the new file beside it
    // (".kestova-" and six characters). The entry's data stays open until
    // the next entry's is opened.
    //
    // A deflated entry of more than 8 MiB (and at most 1 GiB and an eighth
    // of the machine's memory compressed) extracted to a file (by this
    // call, ExtractFile, ExtractOneFile, Extract or UnZip) is inflated by
    // libdeflate in one call, from a copy of its compressed data read into
    // memory into a mapping of its new file, whose space is reserved first:
    // a disk without room for the entry's stored size fails the entry (-1,
    // DiskFull) before any of it is written, and leaves no file. With a
    // progress callback, the entry is reported at its start and, all of its
    // bytes at once, at its end. Whatever else is wrong with the entry (an
    // archive cut short by another process before its data is read
    // included) sends it back to the usual streaming through zlib, from the
    // start and into an empty file, with the results above; an entry that
    // only libdeflate decodes (see ExtractGzippedBuffer) is extracted when
    // its CRC-32 and length match. A cut after the copy is read changes
    // nothing: the entry is what was read, checked.
    int ExtractCurrentFile();

    // Sets both file times of path to the local time in date (dosDate unused).
    void ChangeFileDate(const orvel_ustring& path, unsigned long dosDate, tm_unz date);

    // Extracts the entry whose stored name equals entryName's bytes exactly
    // (case counts, nothing is normalised), or else the one whose name as
    // text does (see EntryInfo::name), making it the current entry. True
    // when it was found and ExtractCurrentFile gave 0; a failed lookup leaves
    // the current entry where it was. A name stored more than once means its
    // last entry, in this call and the two below: the one Extract leaves on
    // disk, so a file appended again reads as its new bytes. When that last
    // entry cannot be read the call fails; an earlier one is never given.
    bool ExtractFile(const orvel_ustring& entryName);
    // As ExtractFile, writing the bytes to stream instead of a file. The
    // stream is optional: a null stream makes the call ExtractFile. The
    // entry's parent folders are made under the destination either way.
    // Bytes written before a failure stay in the stream: a prefix of what
    // the entry's data decodes to, of unspecified length. It holds nothing
    // past the point where the data was found damaged, and may hold all of
    // it (a CRC-32 or length mismatch shows only at the end). The stream is
    // never flushed or closed, and its state is left as the writes leave it.
    bool ExtractFileToOStream(const orvel_ustring& entryName, std::ostream* stream);
    // Reads the entry at index (its place in Entries(), from 0), making it
    // the current entry, and writes its bytes to stream; a null stream only
    // checks them. No name is looked up and nothing is made on disk, so
    // every entry is reached, a name stored twice or holding a zero byte
    // too. True when all of the data was read and its CRC-32 and length
    // matched (a folder: its local header checked, no data read). False:
    // NotFound for an index past the last entry, else as ExtractFile's
    // reasons for the entry's own faults, or WriteFailed when the stream
    // fails; the stream then holds a prefix, as for ExtractFileToOStream.
    bool ExtractEntryToOStream(std::size_t index, std::ostream* stream);
    // Replaces buffer's contents with the entry's bytes; true when all of
    // them were read and their CRC-32 and length matched. False for a null
    // buffer, before the entry is looked up. A failed call leaves the buffer
    // as it was, its size and bytes: the entry is read into a vector of its
    // own, sized from the stored size, which replaces the buffer's contents
    // only once it checked out. Sizes that the entry's compressed data could
    // not produce are refused before that vector is made.
    bool ExtractFileToBuffer(const orvel_ustring& entryName, std::vector<unsigned char>* buffer);

    // One call: UnZipper(archivePath, destinationFolder).Extract().
    static int UnZip(const orvel_ustring& archivePath, const orvel_ustring& destinationFolder);
    // One call: UnZipper(archivePath, destinationFolder).ExtractFile(entryName).
    static bool ExtractOneFile(const orvel_ustring& archivePath, const orvel_ustring& entryName,
                               const orvel_ustring& destinationFolder);

    // When recording is on, every file entry that reaches its data appends
    // its output path to RecordedPaths(), whatever the entry's result.
    void SetRecording(bool recording) { recording_ = recording; }
    bool IsRecording() const { return recording_; }
    const std::vector<orvel_ustring>& RecordedPaths() const { return recordedPaths_; }

    // The archive's entries, from its central directory, in stored order;
    // empty when no archive is open or its directory could not be read.
    // An entry the library cannot extract is listed with isSupported false.
    std::vector<EntryInfo> Entries() const;
    // As Entries, one entry at a time without a list of them all, which
    // for a large archive saves the memory of the list: visit is called for
    // each entry in stored order until it returns false. Returns false when
    // visit stopped the listing, true otherwise.
    bool VisitEntries(const std::function<bool(const EntryInfo&)>& visit) const;

    // Reports the progress of each later extracting call (Extract,
    // ExtractCurrentFile, ExtractFile, ExtractFileToOStream,
    // ExtractFileToBuffer); an empty callback stops the reports. A cancel
    // (false from the callback) fails the call with ErrorCode::Cancelled:
    // the files extracted before stay, and the entry being extracted leaves
    // nothing (no partial file; a file that was at its name stays as it
    // was; a buffer stays as it was). Reports come every 4 MiB, but for a
    // large entry extracted to a file, inflated in one call (see
    // ExtractCurrentFile), which is reported at its start and its end only:
    // it cannot be cancelled between them, and a cancel at its end leaves
    // nothing of it. An exception from the callback leaves what a cancel at
    // that report leaves, then passes on. From inside the callback, the
    // extracting calls above are refused (false, 0 or -102, with
    // CallInProgress) and this call changes nothing; listing works (see
    // ProgressCallback).
    void SetProgressCallback(ProgressCallback callback)
    {
        if (callbackRun_ == nullptr)
            progress_ = std::move(callback);
    }

    // Why the last extracting call of this object failed; ErrorCode::None
    // after one that succeeded. Before any such call, why the archive could
    // not be opened, or InconsistentArchive for one whose directory
    // extraction refuses (its entries are still listed), else None. An archive that could not be opened gives
    // NotFound, PermissionDenied or ReadFailed (with the errno) or
    // NotAnArchive, for every call; an entry that is not there, NotFound
    // with its name; the entry's own faults (InconsistentArchive,
    // Encrypted, UnsupportedMethod, DamagedData, DataMismatch, NameRefused)
    // name the entry; a folder or file that cannot be made or written
    // (LinkOnPath, PermissionDenied, DiskFull, WriteFailed) names the path
    // on disk. Extract stops at the first failure and keeps its reason.
    const Error& LastError() const { return lastError_; }

    // As UnZip above, reporting to progress and, when error is not null,
    // putting the reason for a result of 0 there (Cancelled too when the
    // callback threw, before its exception passes on).
    static int UnZip(const orvel_ustring& archivePath, const orvel_ustring& destinationFolder,
                     const ProgressCallback& progress, Error* error = nullptr);

private:
    // ExtractCurrentFile, reporting to progress and keeping LastError; a
    // file's folder taken from and kept in keptFolder when not null.
    KESTOVA_LOCAL int extractCurrent(detail::ProgressReporter* progress, detail::KeptFolder* keptFolder);

    unzFile archive_ = nullptr;
    // The archive's central directory, the current entry and the file that
    // the handle's file functions opened (owned and closed by archive_).
    std::unique_ptr<detail::ReaderState> state_;
    orvel_ustring archivePath_;
    orvel_ustring destinationFolder_;
    std::ostream* outputStream_ = nullptr;
    bool recording_ = false;
    std::vector<orvel_ustring> recordedPaths_;
    ProgressCallback progress_;
    // Set while the progress callback runs: calls from inside it are refused.
    detail::CallbackRun* callbackRun_ = nullptr;
    Error lastError_;
};

// ===========================================================================
// Gzip and checksum
// ===========================================================================

// Inflates the first gzip member of data[0..length) into *out, replacing its
// contents. Damaged, truncated or non-gzip input is the end of the data: the
// result is true with the bytes decoded before it (none for a non-gzip
// header). False, *out untouched, for a zero length (with or without data),
// a null data with a length above 0, or a null out; false, *out emptied,
// when the decoder cannot be set up or torn down.
//
// The member is decoded by libdeflate when the buffer's last four bytes
// claim its length, no header check (FHCRC) is flagged, and the CRC-32 and
// length then match; anything else by zlib. The two differ only on a few
// malformed encodings that zlib calls damaged and libdeflate decodes: codes
// beyond those deflate defines (a block declaring 287 or 288 literal/length
// codes or 31 or 32 distance codes, a fixed block using them) and the
// unused code of a one-code distance table. When such a member checks out,
// the result is all of its data.
//
// The length the trailer claims sizes the output only as far as the input's
// size makes it believable, and beyond that only as far as the decoded data
// has really gone: a trailer that claims more than the member holds costs
// the memory of the data decoded plus at most a fixed multiple of the input,
// never the claim.
KESTOVA_API bool ExtractGzippedBuffer(const unsigned char* data, std::uint64_t length,
                                      std::vector<unsigned char>* out);

// Inflates the gzip file at source into the file at destination, giving the
// bytes and the result ExtractGzippedBuffer gives for the whole source. A
// regular file of at most 1 GiB and an eighth of the machine's memory
// whose member checks out as the buffer call's does (its trailer claims
// the length decoded, no header check, the CRC-32 matching) is decoded by
// libdeflate from a copy of the file read into memory straight into a
// mapping of the new file, whose space is reserved first; anything else,
// and every pipe, FIFO or device, streams through zlib alone (see above
// for the few streams where that differs). Memory stays bounded however
// far the data inflates: that copy, for the call's length, and the output's
// mapped pages, which are its page cache. The source may be anything
// readable but a folder: a regular file is read to the length it had when
// opened (false, ReadFailed with errno 0, if another process cuts it short
// before it is read, and never a fault; a cut after the read changes
// nothing); a pipe, a FIFO
// or a device is read as its data comes, until the first member ends or the
// writer closes, and a writer that keeps its end open after the member is
// not waited for. A FIFO with no writer when the call opens it is an empty
// source (false at once), not a wait for a writer. The output
// goes to a new file in the destination's folder (mode 0666 less the umask),
// which is synced to the disk (fsync), renamed over the destination once
// complete, and its folder synced, so a link there is replaced, not written
// through: the destination is replaced only when the call succeeds; until
// then, and after any failure, what was there stays. False when the source
// cannot be opened or read or gives no bytes at all, or the output cannot
// be written, synced, closed or renamed; then the new file is removed and
// the destination is left as it was. False too when only the folder's sync
// fails (an I/O error): the output is then in place, but may not survive a
// power loss. A process killed before the rename leaves the destination as
// it was and the new file beside it (".kestova-" and six characters).
KESTOVA_API bool ExtractGzippedFile(const orvel_ustring& source, const orvel_ustring& destination);

// As the two calls above, with the whole truth in the result: false, with
// the reason in *error when error is not null, also for input that is
// damaged or ends before its member does (the output then holds what was
// decoded before the damage, as above: the buffer's bytes, or the
// destination put in place). *error gets None when the first member was
// decoded to its end (bytes after it are ignored, as above); DamagedData
// for data that does not decode, a CRC-32 or length that does not match,
// or input that ends before the member does; NotGzipData for input that
// does not start as a gzip member of deflate data (its magic number and
// method 8), an empty source file included; InvalidArgument for the
// arguments the calls above refuse; OutOfMemory when the decoder cannot be
// set up. For files, with the path concerned (the source for DamagedData
// and NotGzipData too) and the errno: NotFound, PermissionDenied or
// ReadFailed when the source cannot be opened or read; NotRegularFile with
// EISDIR for a folder; NotFound, PermissionDenied, DiskFull or WriteFailed
// when the output cannot be made, written, synced or renamed.
KESTOVA_API bool ExtractGzippedBuffer(const unsigned char* data, std::uint64_t length,
                                      std::vector<unsigned char>* out, Error* error);
KESTOVA_API bool ExtractGzippedFile(const orvel_ustring& source, const orvel_ustring& destination,
                                    Error* error);

// As the call above, but the destination is replaced only when the first
// member decodes to its end: after any false (damaged, truncated or non-gzip
// input included) it is left as it was, and no new file stays beside it.
// progress (may be empty) gets one entry, named by the destination, with
// the bytes written out (total 0, not known): a report as it starts, at
// least every 4 MiB of a streamed decode, once before and once after a
// mapped one, and as it ends, before the rename. A cancel there or at any
// report gives false with Cancelled, the destination left as it was; an
// exception from the callback leaves the same and then passes on.
KESTOVA_API bool ExtractGzippedFile(const orvel_ustring& source, const orvel_ustring& destination,
                                    const ProgressCallback& progress, Error* error);

// The CRC-32 of gzip and ZIP, chained: pass 0 first, then the previous
// result. zlib's crc32 results: a count of 0 returns crc unchanged (modulo
// 2^32); a null data returns 0, whatever the count. A negative count reads
// nothing and returns crc unchanged (modulo 2^32), as 0 does.
KESTOVA_API unsigned long CalculateCrc32(unsigned long crc, const unsigned char* data, int count);
// As above; *error (when not null) gets InvalidArgument for a null data
// with a count above 0, or a negative count, and None otherwise.
KESTOVA_API unsigned long CalculateCrc32(unsigned long crc, const unsigned char* data, int count,
                                         Error* error);

}  // namespace zip
}  // namespace orvel

// Fills the six calendar fields of *date (full year, month from 0) with the
// local modification time of path. Returns 1, or 0 for a null date or when
// the file's status cannot be read (fields untouched). dosDate is optional
// and never written.
KESTOVA_API int filetime(const orvel::utils::orvel_ustring& path, tm_zip* date, unsigned long* dosDate);
