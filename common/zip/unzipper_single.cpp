// UnZipper: one named entry to a file, a stream or a byte buffer.
#include <zip/zip.h>

#include <zip/format/central_directory.h>
#include <zip/read/entry_errors.h>
#include <zip/read/entry_extraction.h>
#include <zip/read/entry_reader.h>
#include <zip/status/callback_run.h>
#include <zip/status/failure.h>
#include <zip/status/progress_reporter.h>

namespace orvel {
namespace zip {

namespace {

// Makes the last entry whose stored name is exactly name's bytes (case
// counts, nothing normalised) the current one, or else the last whose name
// as text is (a name stored in a legacy code page, found by its
// characters); false, leaving the current entry where it was, when there is
// none. The last one is what Extract leaves on disk, since it writes it
// last, and what an append of an updated file adds; searching from the end
// stops at it.
bool locate(detail::ReaderState* state, const orvel_ustring& name, std::size_t* found)
{
    const detail::CentralDirectory& directory = state->directory;
    if (directory.state != detail::DirectoryState::kReadable)
        return false;
    const std::string bytes = name.utf8();
    const std::uint32_t hash = detail::nameHash(bytes.data(), bytes.size());
    for (std::size_t index = directory.entries.size(); index-- > 0;) {
        if (!directory.entries.damagedAt(index) &&
            state->names.equals(state->file, directory, index, bytes, hash)) {
            *found = index;
            return true;
        }
    }
    // Any other entry's text is its stored bytes, which did not match.
    for (auto decoded = directory.decodedNames.rbegin(); decoded != directory.decodedNames.rend();
         ++decoded) {
        if (!directory.entries.damagedAt(decoded->index) && decoded->text == bytes) {
            *found = decoded->index;
            return true;
        }
    }
    return false;
}

// Why no entry was found: none of that name, or a directory that cannot be
// trusted to say.
Error lookupFailure(const detail::ReaderState& state, const orvel_ustring& name)
{
    return detail::failure(state.directory.state == detail::DirectoryState::kReadable
                               ? ErrorCode::NotFound
                               : ErrorCode::InconsistentArchive,
                           name);
}

// Makes the entry name finds the current one, for an extracting call:
// false, with the reason in *error, without an archive or such an entry.
bool locateForExtraction(unzFile archive, detail::ReaderState* state, const orvel_ustring& name, Error* error)
{
    if (archive == nullptr) {
        *error = state->withoutArchive(name);
        return false;
    }
    state->extractionTried = true;
    if (!locate(state, name, &state->current)) {
        *error = lookupFailure(*state, name);
        return false;
    }
    return true;
}

}  // namespace

bool UnZipper::ExtractFile(const orvel_ustring& entryName)
{
    if (detail::refusedInsideCallback(callbackRun_))
        return false;
    const detail::ReadFailureScope readFailures(archive_ != nullptr ? state_->file : nullptr, &lastError_);
    if (!locateForExtraction(archive_, state_.get(), entryName, &lastError_))
        return false;
    return ExtractCurrentFile() == UNZ_OK;
}

bool UnZipper::ExtractFileToOStream(const orvel_ustring& entryName, std::ostream* stream)
{
    if (detail::refusedInsideCallback(callbackRun_))
        return false;
    // Clears the member on every way out, an exception from the stream or
    // the callback included.
    struct StreamScope {
        std::ostream*& member;
        ~StreamScope() { member = nullptr; }
    } scope{outputStream_};
    outputStream_ = stream;
    return ExtractFile(entryName);
}

bool UnZipper::ExtractFileToBuffer(const orvel_ustring& entryName, std::vector<unsigned char>* buffer)
{
    if (detail::refusedInsideCallback(callbackRun_))
        return false;
    if (buffer == nullptr) {
        lastError_ = detail::failure(ErrorCode::InvalidArgument, entryName);
        return false;
    }
    const detail::ReadFailureScope readFailures(archive_ != nullptr ? state_->file : nullptr, &lastError_);
    if (!locateForExtraction(archive_, state_.get(), entryName, &lastError_))
        return false;
    lastError_ = Error();
    detail::EntryReader reader(archive_, state_.get(), state_->current);
    detail::ProgressReporter progress(progress_, reader.entry().uncompressedSize, 1,
                                      {&callbackRun_, &lastError_});
    detail::BufferOutput output(buffer, state_->directory.fileSize, entryName);
    const int result =
        detail::extractEntry(&reader, &progress, {entryName, false, true}, &output, &lastError_);
    progress.rethrowCallbackException();
    return result == UNZ_OK;
}

bool UnZipper::ExtractOneFile(const orvel_ustring& archivePath, const orvel_ustring& entryName,
                              const orvel_ustring& destinationFolder)
{
    UnZipper reader(archivePath, destinationFolder);
    return reader.ExtractFile(entryName);
}

}  // namespace zip
}  // namespace orvel
