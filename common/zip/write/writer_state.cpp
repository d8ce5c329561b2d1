// The state a Zipper keeps between entries, made on first use.
#include <zip/write/writer_state.h>

#include <new>

namespace orvel {
namespace zip {
namespace detail {

void destroyWriterState(WriterState* state) noexcept
{
    delete state;
}

WriterState* writerStateOf(WriterStateOwner& owner)
{
    if (!owner)
        owner.reset(new (std::nothrow) WriterState);
    return owner.get();
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
