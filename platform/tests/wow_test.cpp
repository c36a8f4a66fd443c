// 16-bit memory: selectors, limits, global blocks and handle mapping.
#include <gtest/gtest.h>

#include <cstring>

#include "memory_control.h"
#include "win/kernel.h"
#include "win/wow.h"
#include "wow_control.h"

using namespace hxt::test;

// vp is a 16:16 far pointer: the selector is in the high word and the offset in the low word. The
// segment limit is the size minus 1, so a 100-byte block has limit 99.
TEST(Wow, FarPointersReachOnlyWithinTheSegmentLimit)
{
    size_t live = LiveBlocks16();
    WORD h = 0;
    DWORD vp = WOWGlobalAllocLock16(GMEM_MOVEABLE | GMEM_ZEROINIT, 100, &h);
    ASSERT_NE(vp, 0u);
    EXPECT_EQ(vp & 0xFFFF, 0u) << "a locked block starts at offset 0";
    WORD sel = WORD(vp >> 16);
    // The low three bits of a selector are the table indicator (1 for the LDT) and the requested
    // privilege level (3).
    EXPECT_EQ(sel & 7, 7) << "an LDT selector of ring 3";
    EXPECT_EQ(SelectorLimit(sel), 99);
    EXPECT_EQ(LiveBlocks16(), live + 1);

    auto* base = static_cast<BYTE*>(WOWGetVDMPointer(vp, 100, TRUE));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base[0], 0);
    std::memcpy(base + 90, "far text", 9);
    EXPECT_STREQ(static_cast<char*>(WOWGetVDMPointer(vp + 90, 9, TRUE)), "far text");
    // Each case asks for a flat pointer to size bytes from vp and passes only if every byte lies
    // within a live selector's limit. For example, 99 plus 1 ends at 99, but 99 plus 2 reaches
    // 100. XOR with 0x00080000 moves to the next selector index, and clearing bit 2 of the
    // selector selects the GDT.
    struct { DWORD vp; DWORD size; bool ok; } cases[] = {
        {vp + 99, 1, true},     // the last byte
        {vp + 99, 2, false},    // one byte past the limit
        {vp + 100, 1, false},   // offset past the limit
        {vp + 0xFFFF, 1, false},
        {vp, 101, false},
        {vp ^ 0x00080000u, 1, false},  // a neighbouring selector not in use
        {0x00000000u, 1, false},       // the null selector
        {vp & 0xFFF8FFFFu, 1, false},  // a GDT selector
    };
    for (const auto& c : cases)
        EXPECT_EQ(WOWGetVDMPointer(c.vp, c.size, TRUE) != nullptr, c.ok) << std::hex << c.vp << " size " << c.size;
    // With FALSE, vp is read as a real-mode segment:offset, which this layer does not map.
    EXPECT_EQ(WOWGetVDMPointer(vp, 1, FALSE), nullptr) << "real-mode addresses are not mapped";

    // Each Fix raises the block's fix count by one, and Unfix lowers it again.
    EXPECT_NE(WOWGetVDMPointerFix(vp, 10, TRUE), nullptr);
    EXPECT_EQ(FixCount16(vp), 1);
    WOWGetVDMPointerUnfix(vp);
    EXPECT_EQ(FixCount16(vp), 0);

    // Unlocking and freeing in one call returns 0 on success and removes the block from the live
    // count.
    EXPECT_EQ(WOWGlobalUnlockFree16(vp), 0);
    EXPECT_EQ(LiveBlocks16(), live);
    EXPECT_EQ(WOWGetVDMPointer(vp, 1, TRUE), nullptr) << "a freed block's address is refused";
    // As with GlobalFree, a failed free returns the handle unchanged.
    EXPECT_EQ(WOWGlobalFree16(h), h) << "freed twice";
}

TEST(Wow, HandlesLocksAndBigBlocks)
{
    // 0x18000 bytes exceed one 64 KB segment, so the block gets two consecutive selectors, eight
    // apart.
    WORD h = WOWGlobalAlloc16(GMEM_MOVEABLE, 0x18000);  // two tiles
    ASSERT_NE(h, 0);
    EXPECT_EQ(LockCount16(h), 0);
    DWORD size = 0;
    DWORD vp = WOWGlobalLockSize16(h, &size);
    EXPECT_EQ(size, 0x18000u);
    EXPECT_EQ(LockCount16(h), 1);
    WORD sel = WORD(vp >> 16);
    EXPECT_EQ(SelectorLimit(sel), 0x17FFF);
    // The first selector's limit covers the whole block, 0x17FFF. The second covers the remaining
    // 0x8000 bytes, so its limit is 0x7FFF.
    EXPECT_EQ(SelectorLimit(WORD(sel + 8)), 0x7FFF) << "the second tile's selector";
    auto* first = static_cast<BYTE*>(WOWGetVDMPointer(vp, 1, TRUE));
    auto* second = static_cast<BYTE*>(WOWGetVDMPointer(DWORD(sel + 8) << 16 | 0x10, 1, TRUE));
    ASSERT_NE(second, nullptr);
    // The two selectors map one contiguous block: offset 0x10 of the second tile is 0x10000 + 0x10
    // = 0x10010 bytes past the start.
    EXPECT_EQ(second - first, 0x10010);
    EXPECT_EQ(WOWGetVDMPointer(DWORD(sel + 8) << 16 | 0x8000, 1, TRUE), nullptr);
    // Unlock returns FALSE once the lock count reaches 0.
    EXPECT_FALSE(WOWGlobalUnlock16(h)) << "unlocked now";
    // An address other than offset 0 of the block is refused, and the handle is returned to show
    // the failure.
    EXPECT_EQ(WOWGlobalUnlockFree16(vp + 4), h) << "not the block's start";
    EXPECT_EQ(WOWGlobalFree16(h), 0);

    WORD fixedBlock = WOWGlobalAlloc16(GMEM_FIXED, 16);
    EXPECT_EQ(fixedBlock & 7, 7) << "a fixed block's handle is its selector";
    EXPECT_EQ(WOWGlobalFree16(fixedBlock), 0);
    // A moveable request of zero bytes returns the handle 0 here.
    EXPECT_EQ(WOWGlobalAlloc16(GMEM_MOVEABLE, 0), 0);
    {
        // Within this scope the test expects the allocation to fail and return 0.
        ScopedAllocationFailure fail(1);
        EXPECT_EQ(WOWGlobalAllocLock16(GMEM_MOVEABLE, 32, nullptr), 0u);
    }
}

// The addresses of two locals serve as 32-bit handles. Each must get a distinct, non-zero 16-bit
// value that stays the same on repeated calls and maps back only for window handle types.
TEST(Wow, HandlesMapBothWays)
{
    int a = 0, b = 0;
    HANDLE ha = &a, hb = &b;
    WORD wa = WOWHandle16(ha, WOW_TYPE_HWND);
    WORD wb = WOWHandle16(hb, WOW_TYPE_HWND);
    EXPECT_NE(wa, 0);
    EXPECT_NE(wa, wb);
    EXPECT_EQ(WOWHandle16(ha, WOW_TYPE_HWND), wa) << "the same value each time";
    EXPECT_EQ(WOWHandle32(wa, WOW_TYPE_HWND), ha);
    EXPECT_EQ(WOWHandle32(wa, WOW_TYPE_FULLHWND), ha);
    // wb was registered as a window handle, so looking it up as a DC finds nothing.
    EXPECT_EQ(WOWHandle32(wb, WOW_TYPE_HDC), nullptr) << "another kind of handle";
    EXPECT_EQ(WOWHandle32(0x0002, WOW_TYPE_HWND), nullptr);
}
