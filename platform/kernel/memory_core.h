// Tracked allocation shared by every memory service of the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory_control.h"

namespace hxt::plat {

// Returns nullptr when an injected failure fires or the host is out of memory.
void* TrackedAlloc(test::MemKind kind, size_t bytes, uint32_t tag, bool zero);
// Frees a block of TrackedAlloc; nullptr is ignored. Returns false for a foreign pointer.
bool TrackedFree(void* block);
size_t TrackedSize(const void* block);
void* TrackedRealloc(void* block, size_t bytes, bool zero);
uint32_t TrackedTag(const void* block);

}  // namespace hxt::plat
