// The device record's private heap: a chain of engine allocations, newest first.
#include <cstring>

#include "pdev.h"

namespace {

// Sits just before every block the caller gets and points to the block allocated before it, so the
// heap can free all of them at once.
struct BlockLink {
    BlockLink* older;
};
// The caller's bytes start after the link, aligned for any record.
constexpr size_t kLinkSize = alignof(std::max_align_t) > sizeof(BlockLink) ? alignof(std::max_align_t)
                                                                            : sizeof(BlockLink);

// Steps back from a caller's pointer to its link; this is only meaningful for pointers that
// HEAPALLOC returned.
BlockLink* LinkOf(void* block) { return reinterpret_cast<BlockLink*>(static_cast<BYTE*>(block) - kLinkSize); }

}  // namespace

HHEAP HEAPCREATE()
{
    // FL_ZERO_MEMORY leaves newest null, which is the empty chain that HEAPALLOC and HEAPDESTROY
    // rely on.
    auto* heap = static_cast<HHEAP>(EngAllocMem(FL_ZERO_MEMORY, sizeof(DRVHEAP), kHeapTag));
    return heap;
}

void* HEAPALLOC(HHEAP heap, size_t size)
{
    // Keeps size plus the link within a ULONG for EngAllocMem; with a 16-byte link the largest
    // request is 0xFFFFFFEF bytes.
    if (!heap || size > 0xFFFFFFFFu - kLinkSize)
        return nullptr;
    auto* link = static_cast<BlockLink*>(EngAllocMem(0, ULONG(size + kLinkSize), kHeapTag));
    if (!link)
        return nullptr;
    // The new block becomes the head of the chain.
    link->older = static_cast<BlockLink*>(heap->newest);
    heap->newest = link;
    return reinterpret_cast<BYTE*>(link) + kLinkSize;
}

void HEAPFREE(HHEAP heap, void* block)
{
    if (!heap || !block)
        return;
    BlockLink* target = LinkOf(block);
    // A linear walk through a pointer-to-pointer, so the head and inner links are unlinked the
    // same way.
    for (BlockLink** at = reinterpret_cast<BlockLink**>(&heap->newest); *at; at = &(*at)->older) {
        if (*at == target) {
            *at = target->older;
            EngFreeMem(target);
            return;
        }
    }
    // A pointer that is not in the chain is ignored.
}

void HEAPDESTROY(HHEAP heap)
{
    if (!heap)
        return;
    // Frees every block still in the chain, the device record among them, before the heap record
    // itself.
    for (auto* link = static_cast<BlockLink*>(heap->newest); link;) {
        BlockLink* older = link->older;
        EngFreeMem(link);
        link = older;
    }
    EngFreeMem(heap);
}

LPWSTR HeapDupString(HHEAP heap, LPCWSTR text)
{
    if (!text)
        return nullptr;
    // Counts the characters before the NUL; the copy is n + 1 characters so that the NUL comes
    // along.
    size_t n = 0;
    while (text[n])
        ++n;
    auto* copy = static_cast<LPWSTR>(HEAPALLOC(heap, (n + 1) * sizeof(WCHAR)));
    if (copy)
        std::memcpy(copy, text, (n + 1) * sizeof(WCHAR));
    return copy;
}
