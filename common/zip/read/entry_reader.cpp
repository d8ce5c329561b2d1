// Reading one entry's data, whatever it is written to.
#include <zip/read/entry_reader.h>

#include <algorithm>
#include <new>
#include <string_view>

#include <zip/read/direct_read.h>
#include <zip/read/entry_errors.h>
#include <zip/read/entry_read_ahead.h>
#include <zip/format/records.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// unzReadCurrentFile counts in unsigned and answers in int.
constexpr std::size_t kLargestRead = std::size_t{1} << 30;

// The window for an entry: its stored size rounded up to whole pieces,
// between one piece and kReadWindow (minizip never reads past the stored size).
unsigned windowFor(const EntryRecord& entry)
{
    const std::uint64_t pieces = (entry.uncompressedSize + kReadChunk - 1) / kReadChunk;
    return static_cast<unsigned>(
        std::min<std::uint64_t>(std::max<std::uint64_t>(pieces, 1) * kReadChunk, kReadWindow));
}

// Passes on the part of count bytes, read at position in the entry's data,
// that lies at or past skip (the bytes before it went out already).
bool deliverPast(EntrySink* sink, DataCheck* check, const unsigned char* data, std::uint64_t count,
                 std::uint64_t position, std::uint64_t skip)
{
    if (position + count <= skip)
        return true;
    const std::uint64_t already = skip > position ? skip - position : 0;
    const auto rest = static_cast<std::size_t>(count - already);
    check->add(data + already, rest);
    return sink->write(data + already, rest);
}

// The result of a read that a reader ended itself: kDone or kWriteFailed.
int resultOf(DirectOutcome outcome)
{
    return outcome == DirectOutcome::kDone ? UNZ_OK : UNZ_ERRNO;
}

}  // namespace

EntryReader::EntryReader(unzFile archive, ReaderState* state, std::size_t index)
    : archive_(archive), state_(state), index_(index), entry_(state->directory.entries[index])
{
}

int EntryReader::refuse()
{
    unzCloseCurrentFile(archive_);  // its result belongs to the entry opened before
    state_->ownEntryOpen = false;
    return UNZ_BADZIPFILE;
}

int EntryReader::check()
{
    // The header and the data must end by the next local header; the
    // listing refuses what this tells from the record alone.
    if (!fitsWhereRecorded(entry_))
        return refuse();
    const CentralDirectory& directory = state_->directory;
    const std::uint64_t headerAt = entry_.localHeaderOffset + directory.bytesBefore;
    unsigned char header[kLocalHeaderSize];
    if (readBufferedFile(state_->file, header, kLocalHeaderSize, headerAt) != kLocalHeaderSize ||
        read32(header) != kLocalHeaderSignature)
        return refuse();
    const std::size_t nameLength = read16(header + 26);
    const std::size_t extraLength = read16(header + 28);
    if (nameLength != entry_.nameLength || read16(header + 8) != entry_.method)
        return refuse();
    std::unique_ptr<unsigned char[]> nameAndExtra(
        new (std::nothrow) unsigned char[nameLength + extraLength + 1]);
    if (!nameAndExtra)
        return UNZ_INTERNALERROR;
    if (readBufferedFile(state_->file, nameAndExtra.get(), nameLength + extraLength,
                         headerAt + kLocalHeaderSize) != nameLength + extraLength)
        return refuse();
    // The lengths are equal: checked above.
    std::string_view centralName;
    if (!state_->names.view(state_->file, directory, index_, &centralName) ||
        centralName != std::string_view(reinterpret_cast<const char*>(nameAndExtra.get()), nameLength))
        return refuse();
    const ExtraField extra{nameAndExtra.get() + nameLength, extraLength};
    if (!extra.isWellFormed())
        return refuse();

    // With a data descriptor, the local header may hold anything (often
    // zeros) for the CRC-32 and sizes.
    if ((read16(header + 6) & kFlagDataDescriptor) == 0) {
        Zip64Fields local{read32(header + 22), read32(header + 18), 0};
        const Zip64Result zip64 = applyZip64(extra, false, &local);
        if (zip64 == Zip64Result::kMissing)
            return refuse();
        if (read32(header + 14) != entry_.crc || local.compressedSize != entry_.compressedSize ||
            local.uncompressedSize != entry_.uncompressedSize)
            return refuse();
        // minizip compares the local header's 32-bit fields with the
        // central record's, and finds a ZIP64 one inconsistent.
        localZip64_ = zip64 == Zip64Result::kApplied;
    }

    const std::uint64_t dataOffset = entry_.localHeaderOffset + kLocalHeaderSize + nameLength + extraLength;
    if (dataOffset > entry_.nextHeader || entry_.compressedSize > entry_.nextHeader - dataOffset)
        return refuse();  // the data would overlap what follows it
    dataStart_ = dataOffset + directory.bytesBefore;
    return UNZ_OK;
}

int EntryReader::open()
{
    path_ = choosePath(entry_, localZip64_);
    if (path_.refused())
        return refuse();
    if (path_.minizipOnly()) {
        const int opened = openInMinizip();
        if (opened != UNZ_OK)
            return opened;
    } else {
        unzCloseCurrentFile(archive_);  // as opening another entry would
        state_->ownEntryOpen = true;
    }
    windowSize_ = windowFor(entry_);
    window_.reset(new (std::nothrow) unsigned char[windowSize_]);
    return window_ ? UNZ_OK : UNZ_INTERNALERROR;
}

int EntryReader::openInMinizip()
{
    state_->ownEntryOpen = false;
    unz64_file_pos position{entry_.recordOffset, index_};
    const int found = unzGoToFilePos64(archive_, &position);
    if (found != UNZ_OK) {
        unzCloseCurrentFile(archive_);
        return found;
    }
    return unzOpenCurrentFile3(archive_, nullptr, nullptr, 0, nullptr);
}

int EntryReader::readTo(EntrySink* sink)
{
    DataCheck check;
    if (path_.wholeInflate && state_->readAhead != nullptr) {
        const std::unique_ptr<ReadAheadEntry> prepared = state_->readAhead->take(index_);
        if (prepared) {
            const DirectOutcome outcome = deliverReadAhead(*prepared, dataStart_, entry_, sink, &check);
            if (outcome != DirectOutcome::kNotDone)
                return resultOf(outcome);
        }
    }
    if (path_.wholeInflate) {
        const DirectOutcome outcome =
            inflateWhole(&state_->decompressor, state_->file, dataStart_, entry_, sink, &check);
        if (outcome != DirectOutcome::kNotDone)
            return resultOf(outcome);
    }

    std::uint64_t delivered = 0;  // by the direct read, for minizip to skip
    if (path_.direct) {
        const DirectSource source{state_->file, dataStart_, window_.get(), windowSize_};
        const DirectRead read = readDirectly(source, entry_, sink, &check);
        if (read.outcome != DirectOutcome::kNotDone)
            return resultOf(read.outcome);
        if (!path_.minizip)
            return read.failure;
        delivered = read.delivered;
    }

    // Whatever is wrong with the data, minizip gives it the result, the
    // bytes and the state at the destructor's close. Its entry is opened
    // already when it is the only reader.
    if (!path_.minizipOnly()) {
        const int reopened = openInMinizip();
        if (reopened != UNZ_OK)
            return reopened;
    }
    return readThroughMinizip(delivered, false, sink, &check);
}

MappedOutcome EntryReader::readMapped(int outputDescriptor)
{
    if (path_.refused())
        return MappedOutcome::kNotDone;
    return inflateEntryMapped(&state_->decompressor, bufferedFileDescriptor(state_->file), dataStart_, entry_,
                              outputDescriptor);
}

// Reads the open entry from its start, skipping the first skip bytes
// (delivered already) and passing on the rest up to the end or an error,
// exactly as reading in single pieces from the start would have.
int EntryReader::readThroughMinizip(std::uint64_t skip, bool singlePieces, EntrySink* sink, DataCheck* check)
{
    for (std::uint64_t position = 0;;) {
        unsigned char* to = window_.get();
        std::size_t room = singlePieces ? kReadChunk : windowSize_;
        std::size_t ownRoom = 0;
        unsigned char* own = skip == 0 && !singlePieces ? sink->area(&ownRoom) : nullptr;
        if (own != nullptr) {
            to = own;  // produced in place
            room = std::min(ownRoom, kLargestRead);
        }
        const int got = unzReadCurrentFile(archive_, to, static_cast<unsigned>(room));
        if (got < 0) {
            if (room <= kReadChunk)
                return got;
            // The error dropped what this read had decoded before it. Read
            // the entry again in single pieces, so that exactly the bytes
            // before the error reach the sink, as they always have.
            if (openInMinizip() != UNZ_OK)
                return got;
            return readThroughMinizip(std::max(position, skip), true, sink, check);
        }
        if (got == 0)
            return check->matches(entry_) ? UNZ_OK : UNZ_CRCERROR;
        if (!deliverPast(sink, check, to, static_cast<std::uint64_t>(got), position, skip))
            return UNZ_ERRNO;
        position += static_cast<std::uint64_t>(got);
    }
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
