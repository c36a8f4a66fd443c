// Test controls of the platform's memory: live-block counts and injected failures.
// System code never includes this header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hxt::test {

enum class MemKind { Any, Heap, Global, Pool, Engine, NonCached };

// Blocks allocated and not yet freed, of one kind (Any: all kinds).
size_t LiveBlocks(MemKind kind = MemKind::Any);
// Live blocks carrying one pool tag (engine and pool allocations).
size_t LiveBlocksWithTag(uint32_t tag);
// Allocations made since the last ResetAllocationCount.
long AllocationCount();
void ResetAllocationCount();
// Makes the n-th allocation from now fail (1 = the next one); 0 switches it off.
// Only one failure is armed at a time.
void FailNthAllocation(long n);

// Arms a failure for the lifetime of the object and disarms it afterwards.
struct ScopedAllocationFailure {
    explicit ScopedAllocationFailure(long n) { FailNthAllocation(n); }
    ~ScopedAllocationFailure() { FailNthAllocation(0); }
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
};

}  // namespace hxt::test
