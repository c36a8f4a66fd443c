// Test controls of the 16-bit memory arena. System code never includes this header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hxt::test {

// 16-bit global blocks allocated and not yet freed.
size_t LiveBlocks16();
// The limit of a selector in use (its last valid offset), -1 for one not in use.
long SelectorLimit(uint16_t selector);
// Lock and fix counts of the block behind a 16-bit handle or a 16:16 address's selector.
int LockCount16(uint16_t h16);
int FixCount16(uint32_t vp);

}  // namespace hxt::test
