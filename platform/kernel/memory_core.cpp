/*
 * Gives every platform memory service one allocator that puts a 16-byte-aligned header in front of
 * each malloc block and hands out the address just past it. The header holds a marker, the size, a
 * tag and the kind. TrackedAlloc, TrackedFree and TrackedRealloc keep live counts per kind and per
 * tag in one mutex-guarded tracker, which the hxt::test calls read. The marker lets the free, size
 * and tag queries tell tracked blocks from foreign pointers. A test can make a chosen later
 * allocation fail with FailNthAllocation, counted against the running allocation number.
 */
#include "memory_core.h"

#include "common/huge_pages.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace hxt::plat {
namespace {

constexpr uint64_t kMagic = 0x4858544D454D3031ull;  // "HXTMEM01"

// Its size is a multiple of 16, so the address just past it keeps malloc's 16-byte alignment
// wherever malloc gives that.
struct alignas(16) BlockHeader {
    uint64_t magic;
    uint64_t size;
    uint32_t tag;
    uint32_t kind;
    uint64_t pad;
};
static_assert(sizeof(BlockHeader) % 16 == 0);

struct Tracker {
    std::mutex lock;
    // Indexed by the MemKind value; LiveBlocks sums every slot for MemKind::Any.
    size_t live[6] = {};
    std::unordered_map<uint32_t, size_t> liveByTag;
    long count = 0;
    long failAt = 0;  // absolute allocation number that fails, 0 = none
};

Tracker& T()
{
    static Tracker* t = new Tracker;  // never destroyed: frees may run during exit
    return *t;
}

BlockHeader* HeaderOf(const void* block)
{
    if (!block)
        return nullptr;
    auto* h = reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) - sizeof(BlockHeader));
    // A pointer whose preceding header lacks the marker counts as foreign.
    return h->magic == kMagic ? h : nullptr;
}

}  // namespace

void* TrackedAlloc(test::MemKind kind, size_t bytes, uint32_t tag, bool zero)
{
    Tracker& t = T();
    {
        std::lock_guard g(t.lock);
        ++t.count;
        // Example: a count of 10 and FailNthAllocation(3) give failAt 13; calls 11 and 12 succeed,
        // call 13 returns nullptr and clears failAt, so only that one call fails. Injected
        // failures and oversized requests still advance the count.
        if (t.failAt != 0 && t.count == t.failAt) {
            t.failAt = 0;
            return nullptr;
        }
    }
    // Requests above 2^40 bytes are refused, which also keeps header plus size from overflowing.
    if (bytes > (size_t(1) << 40))
        return nullptr;
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (!h)
        return nullptr;
    // A page surface or band buffer is filled whole: on huge pages where the system gives them.
    hxt::AdviseHugePages(h, sizeof(BlockHeader) + bytes);
    h->magic = kMagic;
    h->size = bytes;
    h->tag = tag;
    h->kind = uint32_t(kind);
    h->pad = 0;
    void* p = h + 1;
    if (zero)
        std::memset(p, 0, bytes);
    std::lock_guard g(t.lock);
    ++t.live[int(kind)];
    if (tag)
        ++t.liveByTag[tag];
    return p;
}

bool TrackedFree(void* block)
{
    if (!block)
        return true;
    BlockHeader* h = HeaderOf(block);
    if (!h)
        return false;
    Tracker& t = T();
    {
        std::lock_guard g(t.lock);
        --t.live[h->kind];
        if (h->tag)
            --t.liveByTag[h->tag];
    }
    // The marker is cleared so the header no longer passes as a live block.
    h->magic = 0;
    std::free(h);
    return true;
}

size_t TrackedSize(const void* block)
{
    BlockHeader* h = HeaderOf(block);
    return h ? h->size : 0;
}

uint32_t TrackedTag(const void* block)
{
    BlockHeader* h = HeaderOf(block);
    return h ? h->tag : 0;
}

void* TrackedRealloc(void* block, size_t bytes, bool zero)
{
    BlockHeader* h = HeaderOf(block);
    if (!h)
        return nullptr;
    // The new block keeps the old block's kind and tag and counts as an allocation, so injected
    // failures reach it too; on failure the old block is untouched. Example: resizing 100 bytes to
    // 40 copies 40 bytes; resizing 40 to 100 with zero set leaves bytes 40 to 99 at zero.
    void* n = TrackedAlloc(test::MemKind(h->kind), bytes, h->tag, zero);
    if (!n)
        return nullptr;
    std::memcpy(n, block, h->size < bytes ? h->size : bytes);
    TrackedFree(block);
    return n;
}

}  // namespace hxt::plat

namespace hxt::test {

size_t LiveBlocks(MemKind kind)
{
    auto& t = plat::T();
    std::lock_guard g(t.lock);
    if (kind != MemKind::Any)
        return t.live[int(kind)];
    size_t n = 0;
    for (size_t v : t.live)
        n += v;
    return n;
}

size_t LiveBlocksWithTag(uint32_t tag)
{
    auto& t = plat::T();
    std::lock_guard g(t.lock);
    auto it = t.liveByTag.find(tag);
    return it == t.liveByTag.end() ? 0 : it->second;
}

long AllocationCount()
{
    auto& t = plat::T();
    std::lock_guard g(t.lock);
    return t.count;
}

void ResetAllocationCount()
{
    auto& t = plat::T();
    std::lock_guard g(t.lock);
    t.count = 0;
    t.failAt = 0;
}

void FailNthAllocation(long n)
{
    auto& t = plat::T();
    std::lock_guard g(t.lock);
    // n counts from the current allocation number, so 1 fails the very next allocation; 0 or less
    // cancels.
    t.failAt = n > 0 ? t.count + n : 0;
}

}  // namespace hxt::test
