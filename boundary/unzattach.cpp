// unzAttach and unzDetach, built on minizip's public interface alone.
//
// An attached handle is an ordinary handle from unzOpen2, opened through a
// forwarding table whose opaque is a ForwardingRecord: the caller's table,
// the caller's stream, and the phase that decides what the forwarding
// callbacks do. The handle owns the record; the record's close callback,
// which minizip calls exactly once from unzClose, frees it.
#include <zip/unzattach.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include <zip/format/end_record.h>
#include <zip/format/records.h>

namespace {

using orvel::zip::detail::kCentralRecordSignature;
using orvel::zip::detail::kCentralRecordSize;
using orvel::zip::detail::kEndRecordSignature;
using orvel::zip::detail::kZip64LocatorSignature;
using orvel::zip::detail::read32;
using orvel::zip::detail::store16;
using orvel::zip::detail::store32;

// ---------------------------------------------------------------------------
// The end record, found and checked before minizip is involved
// ---------------------------------------------------------------------------

constexpr std::size_t kSignatureSize = 4;

struct EndRecord {
    std::uint64_t streamSize = 0;
    std::uint64_t position = 0;
    std::uint64_t bytesBefore = 0;
};

// The caller's stream, read through its table.
orvel::zip::detail::ReadAt readerOf(const zlib_filefunc_def& table, voidpf stream)
{
    return [&table, stream](std::uint64_t offset, unsigned char* to, std::size_t count) -> std::size_t {
        if (table.zseek_file(table.opaque, stream, static_cast<uLong>(offset), ZLIB_FILEFUNC_SEEK_SET) != 0)
            return 0;
        return table.zread_file(table.opaque, stream, to, static_cast<uLong>(count));
    };
}

// Finds the end record as minizip does: the last signature in the last
// 64 KiB - 1 of the stream.
bool findEndRecord(const zlib_filefunc_def& table, voidpf stream, EndRecord* found)
{
    if (table.zseek_file(table.opaque, stream, 0, ZLIB_FILEFUNC_SEEK_END) != 0)
        return false;
    const long told = table.ztell_file(table.opaque, stream);
    if (told < 0)
        return false;
    found->streamSize = static_cast<std::uint64_t>(told);
    found->position = orvel::zip::detail::findLastSignature(readerOf(table, stream), found->streamSize,
                                                            kEndRecordSignature);
    return found->position != 0;
}

// Reads the end record's fields and applies the checks of a single-disk
// archive whose central directory ends at or before the end record. A
// stream that ends inside the record leaves fields undefined: refused.
bool checkEndRecord(const zlib_filefunc_def& table, voidpf stream, EndRecord* record)
{
    orvel::zip::detail::EndRecordFields fields;
    if (!orvel::zip::detail::readEndRecordFields(readerOf(table, stream), record->position, &fields) ||
        !orvel::zip::detail::describesSingleDiskArchive(fields))
        return false;
    record->bytesBefore = record->position - (std::uint64_t{fields.directoryOffset} + fields.directorySize);
    return true;
}

// ---------------------------------------------------------------------------
// The forwarding record
// ---------------------------------------------------------------------------

enum class Phase {
    // Inside unzOpen2: unzAttach owns the record; a close is a failed open
    // and leaves the stream alone.
    Opening,
    // The handle owns the record; unzClose closes the stream.
    Attached,
    // unzDetach has claimed the handle: the caller's stream is no longer
    // touched and the handle is released without closing it.
    Detaching,
};

struct ForwardingRecord {
    zlib_filefunc_def table;
    voidpf stream = nullptr;
    Phase phase = Phase::Opening;
    EndRecord endRecord;
    unzFile handle = nullptr;
    bool lastSeekWasToEnd = false;
    // A central directory header that answers unzDetach's probe: its
    // version, version-needed and date fields repeat the handle's address,
    // and its CRC and external attributes carry the stream.
    std::array<unsigned char, kCentralRecordSize> probeAnswer{};
    std::size_t probeAnswerRead = 0;
};

// The position unzDetach asks minizip to read a central header from: the
// handle's own address, which no archive can name by chance.
std::uint64_t probePosition(unzFile handle)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
}

void writeProbeAnswer(ForwardingRecord* record)
{
    const std::uint64_t token = probePosition(record->handle);
    const std::uint64_t stream = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(record->stream));
    unsigned char* at = record->probeAnswer.data();
    std::memset(at, 0, kCentralRecordSize);
    store32(at + 0, kCentralRecordSignature);                             // signature
    store16(at + 4, static_cast<std::uint16_t>(token & 0xFFFF));          // version made by
    store16(at + 6, static_cast<std::uint16_t>((token >> 16) & 0xFFFF));  // version needed
    store32(at + 12, static_cast<std::uint32_t>(token >> 32));            // date and time
    store32(at + 16, static_cast<std::uint32_t>(stream));                 // CRC-32
    store32(at + 38, static_cast<std::uint32_t>(stream >> 32));           // external attributes
    // flags, method, sizes, name/extra/comment lengths, disk, internal
    // attributes and local header offset stay 0: nothing more is read.
    record->probeAnswerRead = 0;
}

bool answerMatches(const unz_file_info& info, unzFile handle)
{
    const std::uint64_t token = probePosition(handle);
    return info.version == (token & 0xFFFF) && info.version_needed == ((token >> 16) & 0xFFFF) &&
           info.dosDate == (token >> 32);
}

voidpf streamFromAnswer(const unz_file_info& info)
{
    const std::uint64_t stream =
        (static_cast<std::uint64_t>(info.external_fa & 0xFFFFFFFFu) << 32) | (info.crc & 0xFFFFFFFFu);
    return reinterpret_cast<voidpf>(static_cast<std::uintptr_t>(stream));
}

// Reads at most this long are minizip reading single fields; longer reads
// while the handle opens are its searches for end records.
constexpr uLong kLongestFieldRead = 8;

// minizip 1.1 looks for a ZIP64 end locator before the end record itself.
// While the handle opens, the locator's signature is hidden from its
// searches, so that minizip settles on the end record checked above.
void hideZip64Locators(unsigned char* bytes, uLong count)
{
    for (uLong i = 0; i + kSignatureSize <= count; ++i) {
        if (read32(bytes + i) == kZip64LocatorSignature)
            bytes[i] = 0;
    }
}

ForwardingRecord* recordOf(voidpf opaque)
{
    return static_cast<ForwardingRecord*>(opaque);
}

extern "C" {

static voidpf forwardOpen(voidpf opaque, const char* /*filename*/, int /*mode*/)
{
    return recordOf(opaque)->stream;
}

static uLong forwardRead(voidpf opaque, voidpf stream, void* buf, uLong size)
{
    ForwardingRecord* record = recordOf(opaque);
    if (record->phase == Phase::Detaching) {
        const std::size_t left = kCentralRecordSize - record->probeAnswerRead;
        const std::size_t count = std::min<std::size_t>(size, left);
        std::memcpy(buf, record->probeAnswer.data() + record->probeAnswerRead, count);
        record->probeAnswerRead += count;
        return static_cast<uLong>(count);
    }
    record->lastSeekWasToEnd = false;
    const uLong got = record->table.zread_file(record->table.opaque, stream, buf, size);
    if (record->phase == Phase::Opening && size > kLongestFieldRead)
        hideZip64Locators(static_cast<unsigned char*>(buf), std::min(got, size));
    return got;
}

static uLong forwardWrite(voidpf /*opaque*/, voidpf /*stream*/, const void* /*buf*/, uLong /*size*/)
{
    return 0;
}

static long forwardTell(voidpf opaque, voidpf stream)
{
    ForwardingRecord* record = recordOf(opaque);
    if (record->phase == Phase::Detaching)
        return -1;
    // minizip asks for the size right after seeking to the end; unzAttach
    // has measured it already.
    if (record->phase == Phase::Opening && record->lastSeekWasToEnd)
        return static_cast<long>(record->endRecord.streamSize);
    return record->table.ztell_file(record->table.opaque, stream);
}

static long forwardSeek(voidpf opaque, voidpf stream, uLong offset, int origin)
{
    ForwardingRecord* record = recordOf(opaque);
    if (record->phase != Phase::Opening && origin == ZLIB_FILEFUNC_SEEK_SET &&
        offset == static_cast<uLong>(probePosition(record->handle) + record->endRecord.bytesBefore)) {
        if (record->phase == Phase::Attached) {
            record->phase = Phase::Detaching;
            writeProbeAnswer(record);
        }
        record->probeAnswerRead = 0;
        return 0;
    }
    if (record->phase == Phase::Detaching)
        return -1;
    const long result = record->table.zseek_file(record->table.opaque, stream, offset, origin);
    record->lastSeekWasToEnd = result == 0 && origin == ZLIB_FILEFUNC_SEEK_END && offset == 0;
    return result;
}

static int forwardClose(voidpf opaque, voidpf stream)
{
    ForwardingRecord* record = recordOf(opaque);
    switch (record->phase) {
        case Phase::Opening:
            return 0;
        case Phase::Attached: {
            const std::unique_ptr<ForwardingRecord> owned(record);
            return owned->table.zclose_file(owned->table.opaque, stream);
        }
        case Phase::Detaching:
            delete record;
            return 0;
    }
    return 0;
}

static int forwardError(voidpf opaque, voidpf stream)
{
    ForwardingRecord* record = recordOf(opaque);
    if (record->phase == Phase::Detaching)
        return 1;
    return record->table.zerror_file(record->table.opaque, stream);
}

}  // extern "C"

}  // namespace

extern "C" unzFile unzAttach(voidpf stream, const zlib_filefunc_def* table)
{
    if (stream == nullptr || table == nullptr)
        return nullptr;
    const zlib_filefunc_def callerTable = *table;

    EndRecord endRecord;
    if (!findEndRecord(callerTable, stream, &endRecord) || !checkEndRecord(callerTable, stream, &endRecord))
        return nullptr;

    std::unique_ptr<ForwardingRecord> record(new (std::nothrow) ForwardingRecord);
    if (!record)
        return nullptr;
    record->table = callerTable;
    record->stream = stream;
    record->endRecord = endRecord;

    zlib_filefunc_def forwarding;
    forwarding.zopen_file = forwardOpen;
    forwarding.zread_file = forwardRead;
    forwarding.zwrite_file = forwardWrite;
    forwarding.ztell_file = forwardTell;
    forwarding.zseek_file = forwardSeek;
    forwarding.zclose_file = forwardClose;
    forwarding.zerror_file = forwardError;
    forwarding.opaque = record.get();

    unzFile handle = unzOpen2("", &forwarding);
    if (handle == nullptr)
        return nullptr;
    record->handle = handle;
    record->phase = Phase::Attached;
    record.release();  // freed by forwardClose, from unzClose
    return handle;
}

extern "C" voidpf unzDetach(unzFile* file)
{
    if (file == nullptr || *file == nullptr)
        return nullptr;
    const unzFile handle = *file;

    // Ask minizip to read a central header at the probe position. An
    // attached handle's record recognises the position, stops forwarding
    // and answers with a header that names the handle and carries the
    // stream; any other handle reads its own stream there and fails.
    unz_file_pos current;
    const bool hadCurrent = unzGetFilePos(handle, &current) == UNZ_OK;
    unz_file_info answer;
    if (unzSetOffset(handle, static_cast<uLong>(probePosition(handle))) != UNZ_OK ||
        unzGetCurrentFileInfo(handle, &answer, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        !answerMatches(answer, handle)) {
        if (hadCurrent)
            unzGoToFilePos(handle, &current);
        return nullptr;
    }

    // An open entry is released by unzClose without a CRC verdict reaching
    // anyone; the record does not forward the close.
    const voidpf stream = streamFromAnswer(answer);
    unzClose(handle);
    *file = nullptr;
    return stream;
}
