#pragma once

#include <memory>

#include <zip/format/central_directory.h>
#include <zip/read/decoders/decryption.h>
#include <zip/read/decoders/entry_decoder.h>

namespace orvel {
namespace zip {
namespace detail {

// What an entry's stored bytes go through on their way to the CRC-32 and
// length check and the sink: decryption, then the method's decoder.
struct EntryStack {
    std::unique_ptr<DecryptionLayer> decryption;
    // Null for data that is the file's bytes (see makeStreamDecoder).
    std::unique_ptr<StreamDecoder> decoder;
    bool ready = false;  // false: no memory for a layer, or a method we do not read
};

// The one place an entry's stack is built.
EntryStack buildStack(const EntryRecord& entry);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
