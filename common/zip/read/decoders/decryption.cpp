// The layer between an entry's stored bytes and its decoder.
#include <zip/read/decoders/decryption.h>

#include <new>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// Data that is not encrypted passes as it is.
class NoDecryption final : public DecryptionLayer {
public:
    void decrypt(unsigned char*, std::size_t) override {}
};

}  // namespace

std::unique_ptr<DecryptionLayer> makeDecryption(const EntryRecord&)
{
    return std::unique_ptr<DecryptionLayer>(new (std::nothrow) NoDecryption);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
