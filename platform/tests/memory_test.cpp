/*
 * Checks the allocator's block accounting: HeapDestroy must free every block in its heap, an
 * injected failure must fail only the chosen allocation, and HeapFree must refuse a block from
 * another heap.
 */
#include <gtest/gtest.h>

#include "memory_control.h"
#include "win/kernel.h"

using namespace hxt::test;

TEST(Memory, HeapDestroyFreesEveryBlock)
{
    size_t before = LiveBlocks();
    HANDLE h = HeapCreate(0, 0, 0);
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < 10; ++i)
        ASSERT_NE(HeapAlloc(h, 0, 100), nullptr);
    // The ten allocations plus one block for the heap itself.
    EXPECT_EQ(LiveBlocks(), before + 11);
    EXPECT_TRUE(HeapDestroy(h));
    EXPECT_EQ(LiveBlocks(), before);
}

TEST(Memory, NthAllocationFailsOnce)
{
    // Only the second allocation after this point fails; the next one succeeds again.
    ScopedAllocationFailure f(2);
    void* a = ExAllocatePoolWithTag(NonPagedPool, 8, MakePoolTag("Test"));
    void* b = ExAllocatePoolWithTag(NonPagedPool, 8, MakePoolTag("Test"));
    void* c = ExAllocatePoolWithTag(NonPagedPool, 8, MakePoolTag("Test"));
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(LiveBlocksWithTag(MakePoolTag("Test")), 2u);
    ExFreePoolWithTag(a, 0);
    ExFreePoolWithTag(c, 0);
    EXPECT_EQ(LiveBlocksWithTag(MakePoolTag("Test")), 0u);
}

TEST(Memory, HeapFreeOfForeignBlockFails)
{
    HANDLE h = HeapCreate(0, 0, 0);
    HANDLE g = HeapCreate(0, 0, 0);
    void* p = HeapAlloc(h, HEAP_ZERO_MEMORY, 16);
    // The failed free must leave the block in place, so that freeing it on its own heap still
    // works.
    EXPECT_FALSE(HeapFree(g, 0, p));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(HeapFree(h, 0, p));
    HeapDestroy(h);
    HeapDestroy(g);
}
