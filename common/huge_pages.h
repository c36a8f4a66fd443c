// Large buffers that are filled from end to end once they are made (pictures, pages, bands)
// asked to be backed by huge pages where the system gives them on request: filling such a
// buffer then costs one page fault for each 2 MB, not one for each 4 KB, which on a page of
// pictures is much of the run's time. Advice only: where the system declines, the buffer
// keeps ordinary pages and nothing else changes.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace hxt {

// The least size of a buffer worth the advice: smaller ones hold no whole huge page.
constexpr size_t kHugeAdviceBytes = size_t(4) << 20;

inline void AdviseHugePages(void* p, size_t n)
{
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    if (!p || n < kHugeAdviceBytes)
        return;
    // The whole huge pages within the buffer, and only those: its first and last bytes may
    // share pages with other blocks.
    const uintptr_t from = (uintptr_t(p) + kHuge - 1) & ~(kHuge - 1), to = (uintptr_t(p) + n) & ~(kHuge - 1);
    if (to > from)
        (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace hxt
