// Entries' names, read back from the central directory.
#include <zip/format/stored_names.h>

#include <algorithm>

#include <zip/format/records.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// A lone name costs one small read; names read in order, large ones.
constexpr std::size_t kFirstWindow = 4096;
constexpr std::size_t kOrderedWindow = 64 * 1024;

}  // namespace

bool StoredNames::view(BufferedFile* file, const CentralDirectory& directory, std::size_t index,
                       std::string_view* name)
{
    const EntryRecord entry = directory.entries[index];
    // The name directly follows the record's fixed part, so this is the name's own position in the
    // file.
    const std::uint64_t at = directory.bytesBefore + entry.recordOffset + kCentralRecordSize;
    const std::size_t length = entry.nameLength;
    // The order of the tests keeps the unsigned subtractions from wrapping. With a window at 1000
    // holding 4096 bytes, a 10-byte name at 5090 has only 6 bytes left in it, so the window is
    // read again from 5090.
    if (at < windowStart_ || at - windowStart_ > windowFilled_ ||
        windowFilled_ - (at - windowStart_) < length) {
        // Past the window, as a listing goes, reads ahead widely.
        const bool inOrder = windowFilled_ > 0 && at >= windowStart_;
        // The maximum lets a name longer than 4096 bytes fit even in a first window.
        const std::size_t wanted = std::max(length, inOrder ? kOrderedWindow : kFirstWindow);
        // The buffer only grows; growing may move it, which ends views handed out earlier.
        window_.resize(std::max(window_.size(), wanted));
        const long long filled = readBufferedFileAt(file, window_.data(), wanted, at);
        windowStart_ = at;
        // A failed read leaves the window empty, so the next refill starts small again.
        windowFilled_ = filled > 0 ? static_cast<std::size_t>(filled) : 0;
        // A short read near the end of the file is fine as long as it covers this name.
        if (windowFilled_ < length)
            return false;
    }
    *name = std::string_view(reinterpret_cast<const char*>(window_.data() + (at - windowStart_)), length);
    return true;
}

bool StoredNames::read(BufferedFile* file, const CentralDirectory& directory, std::size_t index,
                       std::string* name)
{
    std::string_view stored;
    if (!view(file, directory, index, &stored))
        return false;
    name->assign(stored);
    return true;
}

bool StoredNames::text(BufferedFile* file, const CentralDirectory& directory, std::size_t index,
                       std::string* name)
{
    const DecodedName* decoded = directory.decodedName(index);
    // Without a decoded name, the stored bytes serve as the text; a decoded one needs no file
    // read.
    if (decoded == nullptr)
        return read(file, directory, index, name);
    *name = decoded->text;
    return true;
}

bool StoredNames::equals(BufferedFile* file, const CentralDirectory& directory, std::size_t index,
                         const std::string& name, std::uint32_t hash)
{
    if (directory.entries.nameHashAt(index) != hash)
        return false;
    std::string_view stored;
    // Equal hashes can belong to different names, so the bytes decide; a failed read also counts
    // as no match.
    return view(file, directory, index, &stored) && stored == name;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
