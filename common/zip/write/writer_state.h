#pragma once

#include <memory>

#include <zip/write/stream_deflater.h>
#include <zip/write/whole_deflater.h>

namespace orvel {
namespace zip {
namespace detail {

class EntryPrefetcher;

// What a Zipper keeps from one entry to the next: its compressors, with
// their memory, and while a folder tree is added the workers that read and
// compress its files ahead.
struct WriterState {
    StreamDeflater streamDeflater;  // entries deflated as they are read
    WholeDeflater wholeDeflater;    // entries held in memory whole
    EntryPrefetcher* prefetcher = nullptr;
};

// Releases a state made by the library; a plain function, so that the
// owner's inline destructor needs no symbol of ours.
void destroyWriterState(WriterState* state) noexcept;

using WriterStateOwner = std::unique_ptr<WriterState, void (*)(WriterState*)>;

// The owner's state, made on first use; null when out of memory (entries are
// then deflated by minizip, with the same result).
WriterState* writerStateOf(WriterStateOwner& owner);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
