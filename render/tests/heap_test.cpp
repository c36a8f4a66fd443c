// The device record's private heap.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "memory_control.h"
#include "pdev.h"

using hxt::test::LiveBlocksWithTag;

// HEAPCREATE allocates a head block tagged kHeapTag, and each HEAPALLOC, even of 0 bytes, adds one
// more block aligned for any type. HEAPFREE removes only a block that is in the heap's chain, so a
// second free, a foreign pointer or null changes nothing; HEAPDESTROY frees the rest.
TEST(PrivateHeap, BlocksComeAndGoByTheChain)
{
    HHEAP heap = HEAPCREATE();
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(LiveBlocksWithTag(kHeapTag), 1u) << "the head";
    void* a = HEAPALLOC(heap, 10);
    void* b = HEAPALLOC(heap, 1000);
    void* c = HEAPALLOC(heap, 0);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(std::max_align_t), 0u);
    std::memset(a, 0xAA, 10);
    std::memset(b, 0xBB, 1000);
    EXPECT_EQ(LiveBlocksWithTag(kHeapTag), 4u);

    HEAPFREE(heap, b);  // from the middle of the chain
    EXPECT_EQ(LiveBlocksWithTag(kHeapTag), 3u);
    HEAPFREE(heap, b);  // no longer in the chain: ignored
    int foreign = 0;
    HEAPFREE(heap, &foreign);
    HEAPFREE(heap, nullptr);
    EXPECT_EQ(LiveBlocksWithTag(kHeapTag), 3u);
    EXPECT_EQ(static_cast<BYTE*>(a)[9], 0xAA) << "the other blocks are untouched";

    HEAPDESTROY(heap);
    EXPECT_EQ(LiveBlocksWithTag(kHeapTag), 0u);
}

// With one allocation failing, HEAPCREATE and HEAPALLOC return null and leave no blocks behind; a
// null heap or a SIZE_MAX size also gives null, and destroying null does nothing.
TEST(PrivateHeap, FailedAllocationsLeaveTheChainWhole)
{
    {
        hxt::test::ScopedAllocationFailure fail(1);
        EXPECT_EQ(HEAPCREATE(), nullptr);
    }
    HHEAP heap = HEAPCREATE();
    void* a = HEAPALLOC(heap, 8);
    {
        hxt::test::ScopedAllocationFailure fail(1);
        EXPECT_EQ(HEAPALLOC(heap, 8), nullptr);
    }
    EXPECT_EQ(HEAPALLOC(nullptr, 8), nullptr);
    EXPECT_EQ(HEAPALLOC(heap, SIZE_MAX), nullptr);
    HEAPFREE(heap, a);
    EXPECT_EQ(LiveBlocksWithTag(kHeapTag), 1u);
    HEAPDESTROY(heap);
    HEAPDESTROY(nullptr);
    EXPECT_EQ(LiveBlocksWithTag(kHeapTag), 0u);
}

// HeapDupString returns null for null input or a failed allocation, and its copy goes away with
// HEAPDESTROY.
TEST(PrivateHeap, StringCopies)
{
    HHEAP heap = HEAPCREATE();
    LPWSTR s = HeapDupString(heap, u"LPT1:");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::u16string(s), u"LPT1:");
    EXPECT_EQ(HeapDupString(heap, nullptr), nullptr);
    {
        hxt::test::ScopedAllocationFailure fail(1);
        EXPECT_EQ(HeapDupString(heap, u"x"), nullptr);
    }
    HEAPDESTROY(heap);
    EXPECT_EQ(LiveBlocksWithTag(kHeapTag), 0u);
}
