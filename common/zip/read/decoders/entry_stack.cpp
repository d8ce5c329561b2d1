// Building the layers an entry's data goes through.
#include <zip/read/decoders/entry_stack.h>

#include <zip/format/entry_methods.h>

namespace orvel {
namespace zip {
namespace detail {

EntryStack buildStack(const EntryRecord& entry)
{
    EntryStack stack;
    const MethodRow* method = findMethod(entry.method);
    if (method == nullptr)
        return stack;
    stack.decryption = makeDecryption(entry);
    stack.decoder = makeStreamDecoder(*method);
    const bool decoderReady = method->coding == Coding::kCopy || (stack.decoder && stack.decoder->ready());
    stack.ready = stack.decryption != nullptr && decoderReady;
    return stack;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
