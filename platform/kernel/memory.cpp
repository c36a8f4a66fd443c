// Heaps, global memory, tagged pool and non-cached memory over the tracked allocator.
#include <mutex>
#include <unordered_set>

#include "memory_core.h"
#include "win/kernel.h"

using hxt::plat::TrackedAlloc;
using hxt::plat::TrackedFree;
using hxt::test::MemKind;

namespace {

// Each heap records its live blocks in a set, so HeapFree and HeapReAlloc can refuse pointers it
// did not hand out and HeapDestroy can free what is left; the mutex guards the set.
struct Heap {
    std::mutex lock;
    std::unordered_set<void*> blocks;
};

Heap* ProcessHeap()
{
    // Built with plain new rather than the tracked allocator, so the process heap never shows up
    // in the live block counts and is never freed.
    static Heap* h = new Heap;
    return h;
}

Heap* AsHeap(HANDLE h) { return static_cast<Heap*>(h); }

}  // namespace

extern "C" {

HANDLE GetProcessHeap() { return ProcessHeap(); }

HANDLE HeapCreate(DWORD, SIZE_T, SIZE_T)
{
    // The heap record is itself a tracked Heap block, so each created heap adds one to the Heap
    // live count until HeapDestroy frees it; the flags and size hints are ignored.
    void* mem = TrackedAlloc(MemKind::Heap, sizeof(Heap), 0, false);
    if (!mem) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return new (mem) Heap;
}

BOOL HeapDestroy(HANDLE heap)
{
    Heap* h = AsHeap(heap);
    // The process heap may not be destroyed.
    if (!h || h == ProcessHeap()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    for (void* b : h->blocks)
        TrackedFree(b);
    h->~Heap();
    TrackedFree(h);
    return TRUE;
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    Heap* h = AsHeap(heap);
    if (!h)
        return nullptr;
    // The allocation happens outside the heap lock; only recording the block needs it.
    void* p = TrackedAlloc(MemKind::Heap, bytes, 0, (flags & HEAP_ZERO_MEMORY) != 0);
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard g(h->lock);
    h->blocks.insert(p);
    return p;
}

LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes)
{
    Heap* h = AsHeap(heap);
    if (!h || !block)
        return nullptr;
    {
        std::lock_guard g(h->lock);
        // Only blocks of this heap can be resized; the lock is dropped before the copy so other
        // calls on the heap are not held up.
        if (!h->blocks.count(block))
            return nullptr;
    }
    void* n = hxt::plat::TrackedRealloc(block, bytes, (flags & HEAP_ZERO_MEMORY) != 0);
    if (!n) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // TrackedRealloc has already freed the old block; when it fails, the old block stays valid and
    // stays in the set.
    std::lock_guard g(h->lock);
    h->blocks.erase(block);
    h->blocks.insert(n);
    return n;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block)
{
    Heap* h = AsHeap(heap);
    if (!h)
        return FALSE;
    if (!block)
        return TRUE;
    {
        std::lock_guard g(h->lock);
        // erase returns 0 for a block not in this heap, and such a block is left unfreed.
        if (!h->blocks.erase(block)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    TrackedFree(block);
    return TRUE;
}

// The heap argument is ignored; a pointer that is not a tracked block gives 0.
SIZE_T HeapSize(HANDLE, DWORD, LPCVOID block) { return hxt::plat::TrackedSize(block); }

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    void* p = TrackedAlloc(MemKind::Global, bytes, 0, (flags & GMEM_ZEROINIT) != 0);
    if (!p)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

HGLOBAL GlobalFree(HGLOBAL mem)
{
    // NULL on success; the same handle comes back when the pointer is not a tracked block.
    return TrackedFree(mem) ? nullptr : mem;
}

// A global handle is the block's own address, so locking has nothing to do.
LPVOID GlobalLock(HGLOBAL mem) { return mem; }
BOOL GlobalUnlock(HGLOBAL) { return TRUE; }
SIZE_T GlobalSize(HGLOBAL mem) { return hxt::plat::TrackedSize(mem); }

PVOID ExAllocatePoolWithTag(POOL_TYPE, SIZE_T bytes, ULONG tag)
{
    // A nonzero tag is counted per tag for LiveBlocksWithTag; 0 leaves the block untagged.
    return TrackedAlloc(MemKind::Pool, bytes, tag, false);
}

PVOID ExAllocatePool(POOL_TYPE type, SIZE_T bytes) { return ExAllocatePoolWithTag(type, bytes, 0); }
void ExFreePoolWithTag(PVOID block, ULONG) { TrackedFree(block); }
void ExFreePool(PVOID block) { TrackedFree(block); }

PVOID MmAllocateNonCachedMemory(SIZE_T bytes) { return TrackedAlloc(MemKind::NonCached, bytes, 0, false); }
void MmFreeNonCachedMemory(PVOID block, SIZE_T) { TrackedFree(block); }

}  // extern "C"
