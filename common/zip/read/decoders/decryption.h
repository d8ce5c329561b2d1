#pragma once

#include <cstddef>
#include <memory>

#include <zip/format/central_directory.h>

namespace orvel {
namespace zip {
namespace detail {

// Turns an entry's data as the archive holds it into the method's
// compressed bytes, in place, one piece at a time as the pieces are read.
class DecryptionLayer {
public:
    virtual ~DecryptionLayer() = default;
    virtual void decrypt(unsigned char* data, std::size_t size) = 0;
};

// The layer for entry's data: the pass-through one, as we read no
// encrypted entry (null only when there is no memory for it).
std::unique_ptr<DecryptionLayer> makeDecryption(const EntryRecord& entry);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
