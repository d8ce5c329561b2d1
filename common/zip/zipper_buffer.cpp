// Zipper: entries from memory buffers.
#include <zip/zip.h>

#include <zip/format/bounds.h>
#include <zip/status/callback_run.h>
#include <zip/status/failure.h>
#include <zip/status/progress_reporter.h>
#include <zip/write/entry_header.h>
#include <zip/write/entry_writer.h>
#include <zip/write/readable_name.h>

namespace orvel {
namespace zip {

namespace {

// Deflate level for each ZipCompression value, indexed by the value.
constexpr int kDeflateLevels[] = {0, 1, 9, Z_DEFAULT_COMPRESSION};

}  // namespace

// Writes one entry from memory. The argument, name and size checks all come before the reporter
// and the writer, so a refused call leaves the archive as it was.
bool Zipper::AddBufferToZip(const orvel_ustring& entryName, const unsigned char* data, unsigned long length,
                            ZipCompression compression)
{
    if (detail::refusedInsideCallback(callbackRun_))
        return false;
    lastError_ = Error();
    const int index = static_cast<int>(compression);
    // Null data is accepted with length 0, which gives an empty entry. The range test protects the
    // table lookup below: a value cast from an integer, such as 7, would read past its four
    // levels.
    if ((data == nullptr && length > 0) || index < NoCompression || index > DefaultCompression) {
        lastError_ = detail::failure(ErrorCode::InvalidArgument, entryName);
        return false;
    }
    if (!detail::readsBackAsStored(entryName, length)) {
        lastError_ = detail::failure(ErrorCode::NameRefused, entryName);
        return false;
    }
    if (!detail::fitsInEntry(length)) {
        lastError_ = detail::failure(ErrorCode::EntryTooLarge, entryName);
        return false;
    }
    detail::ProgressReporter reporter(progress_, length, 1, {&callbackRun_, &lastError_});
    // With no archive open the callback is not asked, and writeEntry receives the null handle. The
    // Cancelled error is stored before the rethrow, since an exception skips the return and
    // callers read the code afterwards.
    if (archive_ != nullptr && !reporter.startEntry(entryName)) {
        lastError_ = detail::failure(ErrorCode::Cancelled, entryName);
        reporter.rethrowCallbackException();
        return false;
    }

    detail::BufferSource source(data, length);
    const bool written = detail::writeEntry(archive_, target_.get(), detail::writerStateOf(writer_),
                                            detail::entryHeaderOf(entryName, nullptr, kDeflateLevels[index]),
                                            &source, &reporter, &lastError_);
    // Done before the rethrow, which may leave the function.
    detail::concerning(&lastError_, entryName);
    reporter.rethrowCallbackException();
    return written;
}

// An empty vector may give a null data(), which the overload above accepts because the size is 0.
bool Zipper::AddBufferToZip(const orvel_ustring& entryName, const std::vector<unsigned char>& data,
                            ZipCompression compression)
{
    return AddBufferToZip(entryName, data.data(), data.size(), compression);
}

}  // namespace zip
}  // namespace orvel
