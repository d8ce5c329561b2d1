#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <zip/format/central_directory.h>
#include <zip/io/buffered_file.h>

namespace orvel {
namespace zip {
namespace detail {

// Reads entries' names back from the central directory in the archive,
// which the directory does not hold (see EntryTable). A window of its own,
// grown while names are read in order, makes a listing or an extraction of
// every entry read the directory once more in large reads; minizip's
// windows are left where they are. For the calling thread only.
class StoredNames {
public:
    // The stored bytes of the entry at index, in the window: good until the
    // next call. False when they can no longer be read (the file shrank or
    // failed).
    bool view(BufferedFile* file, const CentralDirectory& directory, std::size_t index,
              std::string_view* name);
    // The same bytes, copied.
    bool read(BufferedFile* file, const CentralDirectory& directory, std::size_t index, std::string* name);
    // Its name as text, in UTF-8: what extraction writes and what a listing
    // shows (see CentralDirectory::decodedName).
    bool text(BufferedFile* file, const CentralDirectory& directory, std::size_t index, std::string* name);
    // Whether the entry's stored bytes are name: its hash first, so that
    // only a likely match is read back.
    bool equals(BufferedFile* file, const CentralDirectory& directory, std::size_t index,
                const std::string& name, std::uint32_t hash);

private:
    std::vector<unsigned char> window_;
    std::uint64_t windowStart_ = 0;  // in the file
    std::size_t windowFilled_ = 0;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
