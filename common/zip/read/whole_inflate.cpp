// Inflating an entry's data in one piece.
#include <zip/read/whole_inflate.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// The length of data up to its last non-zero byte.
std::size_t lengthBeforeZeros(const unsigned char* data, std::size_t size)
{
    static const unsigned char kZeros[4096] = {};
    std::size_t end = size;
    while (end > 0) {
        const std::size_t piece = std::min(end, sizeof kZeros);
        if (std::memcmp(data + end - piece, kZeros, piece) != 0)
            break;
        end -= piece;
    }
    while (end > 0 && data[end - 1] == 0)
        --end;
    return end;
}

// What a sink's memory held before output was produced in it, so that it
// can be put back when the output is not used. Only the bytes up to the
// last non-zero one are copied: a buffer just sized for the entry is all
// zeros, and costs one look at it.
class SavedArea {
public:
    bool save(unsigned char* area, std::size_t size)
    {
        area_ = area;
        size_ = size;
        kept_ = lengthBeforeZeros(area, size);
        if (kept_ == 0)
            return true;
        copy_.reset(new (std::nothrow) unsigned char[kept_]);
        if (!copy_)
            return false;
        std::memcpy(copy_.get(), area, kept_);
        return true;
    }

    void restore() const
    {
        if (kept_ > 0)
            std::memcpy(area_, copy_.get(), kept_);
        std::memset(area_ + kept_, 0, size_ - kept_);
    }

private:
    unsigned char* area_ = nullptr;
    std::size_t size_ = 0;
    std::size_t kept_ = 0;
    std::unique_ptr<unsigned char[]> copy_;
};

}  // namespace

DirectOutcome inflateWhole(Decompressor* decompressor, BufferedFile* file, std::uint64_t dataStart,
                           const EntryRecord& entry, EntrySink* sink, DataCheck* check)
{
    const auto packed = static_cast<std::size_t>(entry.compressedSize);
    const auto size = static_cast<std::size_t>(entry.uncompressedSize);
    if (!*decompressor)
        decompressor->reset(libdeflate_alloc_decompressor());
    std::unique_ptr<unsigned char[]> input(
        new (std::nothrow) unsigned char[std::max<std::size_t>(packed, 1)]);
    if (!*decompressor || !input ||
        readBufferedFileAt(file, input.get(), packed, dataStart) != static_cast<long long>(packed))
        return DirectOutcome::kNotDone;

    std::size_t room = 0;
    unsigned char* out = sink->area(&room);
    std::unique_ptr<unsigned char[]> own;
    SavedArea saved;
    if (out != nullptr && room >= size) {
        if (!saved.save(out, size))
            return DirectOutcome::kNotDone;
    } else {
        own.reset(new (std::nothrow) unsigned char[size]);
        if (!own)
            return DirectOutcome::kNotDone;
        out = own.get();
    }

    // No count of the output asked for: libdeflate then fails for data
    // that ends before filling exactly size bytes, or would go past them.
    const libdeflate_result result =
        libdeflate_deflate_decompress(decompressor->get(), input.get(), packed, out, size, nullptr);
    input.reset();
    DataCheck whole = *check;
    if (result == LIBDEFLATE_SUCCESS)
        whole.add(out, size);
    if (result != LIBDEFLATE_SUCCESS || !whole.matches(entry)) {
        if (!own)
            saved.restore();
        return DirectOutcome::kNotDone;
    }
    *check = whole;
    return sink->write(out, size) ? DirectOutcome::kDone : DirectOutcome::kWriteFailed;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
