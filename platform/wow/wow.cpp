// The 16-bit memory arena and the thunk services.
#include "win/wow.h"

#include <map>
#include <mutex>
#include <vector>

#include "memory_core.h"
#include "win/kernel.h"
#include "wow_control.h"

namespace {

// Each selector addresses one 64 KiB tile, so a block takes as many consecutive selector indexes
// as it has started tiles, up to 256 for the 16 MiB maximum.
constexpr uint32_t kTile = 0x10000;
constexpr uint32_t kMaxBlock = 16u << 20;
// Indexes below 0x20 are never handed out, so the lowest selector is 0x107; 8192 indexes cover the
// 13-bit index field.
constexpr unsigned kFirstIndex = 0x20;  // selector = index << 3 | 7 (LDT, ring 3)
constexpr unsigned kIndexes = 8192;

struct Block {
    BYTE* bytes = nullptr;
    uint32_t size = 0;
    // Together with tiles, this marks the range of used that the block owns; used must stay in
    // step with blocks.
    unsigned first = 0;  // first selector index
    unsigned tiles = 0;
    bool fixed = false;
    int locks = 0;
    int fixes = 0;
};

struct Arena {
    std::mutex lock;
    // Keying by first index lets upper_bound find the only block that can contain a given index.
    std::map<unsigned, Block> blocks;  // by first selector index
    std::vector<bool> used = std::vector<bool>(kIndexes, false);
    std::map<std::pair<int, WORD>, HANDLE> to32;
    std::map<std::pair<int, HANDLE>, WORD> to16;
    // New 16-bit handles start here and step by 4; mappings are never removed.
    WORD nextHandle16 = 0x1000;
};

Arena& A()
{
    static Arena* a = new Arena;
    return *a;
}

WORD SelectorOf(unsigned index) { return WORD(index << 3 | 7); }
// A fixed block's handle is its first selector; a moveable block's handle has bit 0 cleared, e.g.
// first index 0x20 gives selector 0x107 and moveable handle 0x106.
WORD HandleOf(const Block& b) { return b.fixed ? SelectorOf(b.first) : WORD(SelectorOf(b.first) & ~1u); }

// The block a selector belongs to and the selector's tile in it.
Block* BlockOfSelector(Arena& a, WORD sel, unsigned* tile)
{
    // Only selectors with the table bit and ring-3 bits all set belong to the arena.
    if ((sel & 7) != 7)
        return nullptr;
    unsigned index = sel >> 3;
    // The last block that starts at or below index is the only candidate; the range test below
    // rejects indexes past its tiles, e.g. a block at 0x20 with 3 tiles gives tile 2 for index
    // 0x22 and nothing for 0x23.
    auto it = a.blocks.upper_bound(index);
    if (it == a.blocks.begin())
        return nullptr;
    --it;
    Block& b = it->second;
    if (index >= b.first + b.tiles)
        return nullptr;
    *tile = index - b.first;
    return &b;
}

Block* BlockOfHandle(Arena& a, WORD h16)
{
    unsigned tile = 0;
    Block* b = BlockOfSelector(a, WORD(h16 | 1), &tile);  // a moveable handle is its selector less 1
    // Only the exact handle of the block's first tile matches, so 0x106 is rejected for a fixed
    // block whose handle is 0x107.
    return b && tile == 0 && HandleOf(*b) == h16 ? b : nullptr;
}

LPVOID Translate(DWORD vp, DWORD size, bool protectedMode, int fix)
{
    if (!protectedMode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Arena& a = A();
    std::lock_guard g(a.lock);
    unsigned tile = 0;
    Block* b = BlockOfSelector(a, WORD(vp >> 16), &tile);
    // The check uses the block's exact byte size rather than whole tiles, and a zero size still
    // needs one byte. For a 0x18000-byte block, tile 1 at offset 0x7FFF fits, but 0x8000 does not.
    uint64_t offset = uint64_t(tile) * kTile + (vp & 0xFFFF);
    if (!b || offset + (size ? size : 1) > b->size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The fix count changes only when the translation succeeds.
    b->fixes += fix;
    return b->bytes + offset;
}

// Frees a block with the arena locked.
void FreeBlock(Arena& a, Block* b)
{
    // b points into blocks and is invalid once this returns.
    for (unsigned i = 0; i < b->tiles; ++i)
        a.used[b->first + i] = false;
    hxt::plat::TrackedFree(b->bytes);
    a.blocks.erase(b->first);
}

}  // namespace

namespace hxt::test {

size_t LiveBlocks16()
{
    std::lock_guard g(A().lock);
    return A().blocks.size();
}

long SelectorLimit(uint16_t selector)
{
    std::lock_guard g(A().lock);
    unsigned tile = 0;
    Block* b = BlockOfSelector(A(), selector, &tile);
    // The limit is the bytes left from this selector's tile minus one, e.g. 0x7FFF for tile 1 of a
    // 0x18000-byte block; -1 means the selector is unknown.
    return b ? long(b->size - tile * kTile) - 1 : -1;
}

int LockCount16(uint16_t h16)
{
    std::lock_guard g(A().lock);
    Block* b = BlockOfHandle(A(), h16);
    return b ? b->locks : -1;
}

int FixCount16(uint32_t vp)
{
    std::lock_guard g(A().lock);
    unsigned tile = 0;
    Block* b = BlockOfSelector(A(), WORD(vp >> 16), &tile);
    // Fixes are counted per block, so any selector inside it reports the same count.
    return b ? b->fixes : -1;
}

}  // namespace hxt::test

extern "C" {

LPVOID WOWGetVDMPointer(DWORD vp, DWORD size, BOOL protectedMode) { return Translate(vp, size, protectedMode, 0); }
LPVOID WOWGetVDMPointerFix(DWORD vp, DWORD size, BOOL protectedMode) { return Translate(vp, size, protectedMode, 1); }

void WOWGetVDMPointerUnfix(DWORD vp)
{
    Arena& a = A();
    std::lock_guard g(a.lock);
    unsigned tile = 0;
    // Unknown selectors are ignored, and the count never goes below zero.
    if (Block* b = BlockOfSelector(a, WORD(vp >> 16), &tile); b && b->fixes > 0)
        --b->fixes;
}

WORD WOWGlobalAlloc16(WORD flags, DWORD size)
{
    if (size == 0 || size > kMaxBlock) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Rounds up, e.g. 0x18000 bytes need 2 tiles.
    unsigned tiles = (size + kTile - 1) / kTile;
    Arena& a = A();
    std::lock_guard g(a.lock);
    unsigned first = 0;
    // First fit: run counts consecutive free indexes and resets at each used one. Since a found
    // first is at least 0x20, zero means no run was long enough.
    for (unsigned i = kFirstIndex, run = 0; i < kIndexes; ++i) {
        run = a.used[i] ? 0 : run + 1;
        if (run == tiles) {
            first = i + 1 - tiles;
            break;
        }
    }
    if (!first) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // Memory is taken only after indexes are found; it is zeroed only with GMEM_ZEROINIT.
    void* bytes = hxt::plat::TrackedAlloc(hxt::test::MemKind::Global, size, 0, (flags & GMEM_ZEROINIT) != 0);
    if (!bytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    Block b;
    b.bytes = static_cast<BYTE*>(bytes);
    b.size = size;
    b.first = first;
    b.tiles = tiles;
    b.fixed = !(flags & GMEM_MOVEABLE);
    for (unsigned i = 0; i < tiles; ++i)
        a.used[first + i] = true;
    a.blocks[first] = b;
    return HandleOf(b);
}

WORD WOWGlobalFree16(WORD h16)
{
    Arena& a = A();
    std::lock_guard g(a.lock);
    Block* b = BlockOfHandle(a, h16);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        // As with GlobalFree, failure returns the handle and success returns 0; the block is freed
        // whatever its lock and fix counts.
        return h16;
    }
    FreeBlock(a, b);
    return 0;
}

DWORD WOWGlobalLockSize16(WORD h16, PDWORD size)
{
    Arena& a = A();
    std::lock_guard g(a.lock);
    Block* b = BlockOfHandle(a, h16);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    ++b->locks;
    if (size)
        *size = b->size;
    // The far pointer is the first selector with offset 0, with bit 0 set even for a moveable
    // handle.
    return DWORD(SelectorOf(b->first)) << 16;
}

DWORD WOWGlobalLock16(WORD h16) { return WOWGlobalLockSize16(h16, nullptr); }

BOOL WOWGlobalUnlock16(WORD h16)
{
    Arena& a = A();
    std::lock_guard g(a.lock);
    Block* b = BlockOfHandle(a, h16);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (b->locks > 0)
        --b->locks;
    return b->locks > 0;  // as GlobalUnlock: TRUE while the block stays locked
}

DWORD WOWGlobalAllocLock16(WORD flags, DWORD size, WORD* h16)
{
    WORD h = WOWGlobalAlloc16(flags, size);
    if (!h)
        return 0;
    // The new block's lock count is 1 after this.
    DWORD vp = WOWGlobalLock16(h);
    if (h16)
        *h16 = h;
    return vp;
}

WORD WOWGlobalUnlockFree16(DWORD vp)
{
    Arena& a = A();
    std::lock_guard g(a.lock);
    unsigned tile = 0;
    Block* b = BlockOfSelector(a, WORD(vp >> 16), &tile);
    // vp must point at the very start of the block; on failure the block's handle is returned if
    // the selector was found, else the selector itself.
    if (!b || tile != 0 || (vp & 0xFFFF) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return b ? HandleOf(*b) : WORD(vp >> 16);
    }
    FreeBlock(a, b);
    return 0;
}

HANDLE WOWHandle32(WORD h16, WOW_HANDLE_TYPE type)
{
    Arena& a = A();
    std::lock_guard g(a.lock);
    // Full window handles share the plain window handles' mappings.
    int kind = type == WOW_TYPE_FULLHWND ? WOW_TYPE_HWND : type;
    auto it = a.to32.find({kind, h16});
    return it == a.to32.end() ? nullptr : it->second;
}

WORD WOWHandle16(HANDLE h32, WOW_HANDLE_TYPE type)
{
    // A null handle is never mapped.
    if (!h32)
        return 0;
    Arena& a = A();
    std::lock_guard g(a.lock);
    int kind = type == WOW_TYPE_FULLHWND ? WOW_TYPE_HWND : type;
    auto it = a.to16.find({kind, h32});
    if (it != a.to16.end())
        return it->second;
    // Once the counter reaches 0xFFF0, only handles mapped before still convert; new ones give 0.
    if (a.nextHandle16 >= 0xFFF0)
        return 0;
    WORD h16 = a.nextHandle16;
    a.nextHandle16 = WORD(a.nextHandle16 + 4);
    a.to16[{kind, h32}] = h16;
    a.to32[{kind, h16}] = h32;
    return h16;
}

}  // extern "C"
