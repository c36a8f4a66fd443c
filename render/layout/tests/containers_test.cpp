/*
 * Checks TgList and the CgByteStr containers: adding, removing and iterating, borrowing versus
 * owning storage, copies, and access out of bounds. ScopedAllocationFailure makes a chosen
 * allocation fail, and LiveBlocks before and after each scope shows that failed or finished
 * objects leave no blocks behind.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "memory_control.h"
#include "render/layout/bytestr.h"
#include "render/layout/tglist.h"

using hxt::test::LiveBlocks;
using hxt::test::ScopedAllocationFailure;

namespace {

TEST(TgList, AddRemoveAndIterate)
{
    int a = 1, b = 2, c = 3;
    TgList<int> list;
    EXPECT_EQ(list.Add(&a), &a);
    list.Add(&b);
    list.Add(&c);
    list.Add(&b);
    EXPECT_EQ(list.Count(), 4u);
    list.Remove(&b);  // the first node holding it
    // After removing the first b, the list holds a, c, b.
    TgListIter it = list.Begin();
    EXPECT_EQ(list.GetAt(it), &a);
    it.Next();
    EXPECT_EQ(list.GetAt(it), &c);
    list.Remove(it);  // the node after the iterator's: c
    EXPECT_EQ(list.GetAt(it), &b);
    list.Remove(it);  // the tail
    // Removing the tail leaves the iterator on no node.
    EXPECT_EQ(list.GetAt(it), nullptr);
    EXPECT_EQ(list.Count(), 1u);
    list.Add(&c);  // the tail was fixed
    it = list.Begin();
    it.Next();
    EXPECT_EQ(list.GetAt(it), &c);
    list.RemoveAll();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.GetAt(list.Begin()), nullptr);
}

TEST(TgList, AddWithoutMemoryFails)
{
    int a = 1;
    TgList<int> list;
    // The first allocation fails: Add returns nullptr and links no node.
    ScopedAllocationFailure f(1);
    EXPECT_EQ(list.Add(&a), nullptr);
    EXPECT_EQ(list.Count(), 0u);
}

TEST(CgByteStr, BorrowsOrOwns)
{
    const char text[] = "abcdef";
    CgByteStr borrowed(text, 3, false);
    EXPECT_EQ(borrowed.Pointer(), reinterpret_cast<const BYTE*>(text));
    CgByteStr owned(text, 3, true);
    EXPECT_NE(owned.Pointer(), reinterpret_cast<const BYTE*>(text));
    EXPECT_TRUE(owned == borrowed);
    CgByteStr copy(borrowed);  // copies always own
    EXPECT_NE(copy.Pointer(), borrowed.Pointer());
    EXPECT_TRUE(copy == borrowed);
    CgByteStr sum = owned + CgByteStr(text + 3, 3, false);
    ASSERT_EQ(sum.Length(), 6u);
    EXPECT_EQ(std::memcmp(sum.Pointer(), text, 6), 0);
    EXPECT_FALSE(sum == owned);
    sum.Delete();
    EXPECT_TRUE(sum.Empty());
    EXPECT_EQ(sum.Pointer(), nullptr);
}

TEST(CgByteStr, CopyOfNothingBorrowsAndFreesNothing)
{
    size_t before = LiveBlocks();
    {
        const BYTE b = 0;
        // An owning string of length zero allocates nothing and keeps the source pointer, so there
        // is also nothing to free at scope end.
        CgByteStr s(&b, 0, true);
        EXPECT_EQ(s.Length(), 0u);
        EXPECT_EQ(s.Pointer(), &b);
        EXPECT_EQ(LiveBlocks(), before);
    }
    EXPECT_EQ(LiveBlocks(), before);
}

TEST(CgByteStr, FailedCopyLeavesAnEmptyOwningString)
{
    ScopedAllocationFailure f(1);
    CgByteStr s("abc", 3, true);
    EXPECT_TRUE(s.Empty());
    EXPECT_EQ(s.Pointer(), nullptr);
}

TEST(CgByteStr, DropFrontKeepsTheRest)
{
    CgByteStr s("abcdef", 6, false);
    ASSERT_TRUE(s.DropFront(4));
    ASSERT_EQ(s.Length(), 2u);
    EXPECT_EQ(std::memcmp(s.Pointer(), "ef", 2), 0);
    // Dropping more bytes than remain empties the string and still reports success.
    ASSERT_TRUE(s.DropFront(9));
    EXPECT_TRUE(s.Empty());
}

TEST(CgByteStrArray, SlotsCopiesAndBounds)
{
    size_t before = LiveBlocks();
    {
        CgByteStrArray a(2);
        ASSERT_EQ(a.Count(), 2u);
        EXPECT_EQ(a[0], nullptr);
        *a.Slot(1) = new (std::nothrow) CgByteStr("xy", 2, true);
        // Index 2 is past Count, and both operator[] and Slot give nullptr for it.
        EXPECT_EQ(a[2], nullptr);
        EXPECT_EQ(a.Slot(2), nullptr);
        // The copy makes a new string for each filled slot and keeps empty slots null.
        CgByteStrArray b(a);
        ASSERT_EQ(b.Count(), 2u);
        EXPECT_EQ(b[0], nullptr);
        ASSERT_NE(b[1], nullptr);
        EXPECT_NE(b[1], a[1]);
        EXPECT_TRUE(*b[1] == *a[1]);
    }
    // The string placed in the slot is freed with the array.
    EXPECT_EQ(LiveBlocks(), before);
}

TEST(CgByteStrArray, FailedAllocationsLeaveNoStrings)
{
    {
        ScopedAllocationFailure f(1);
        CgByteStrArray a(3);
        // When the array's storage can't be allocated, it has no slots.
        EXPECT_EQ(a.Count(), 0u);
    }
    CgByteStrArray a(2);
    *a.Slot(0) = new (std::nothrow) CgByteStr("a", 1, true);
    *a.Slot(1) = new (std::nothrow) CgByteStr("b", 1, true);
    size_t before = LiveBlocks();
    {
        ScopedAllocationFailure f(3);  // the second string's object
        CgByteStrArray b(a);
        EXPECT_EQ(b.Count(), 0u);
    }
    // A copy that fails midway frees what it had made and is left with no slots.
    EXPECT_EQ(LiveBlocks(), before);
}

}  // namespace
