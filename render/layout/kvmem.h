// Allocation of the layout engine: every object and buffer comes from tagged pool memory,
// and a failed allocation gives nullptr, never an exception.
#pragma once

#include <cstddef>
#include <new>

void* KvAlloc(size_t bytes);  // zeroed; nullptr when memory is exhausted
void KvFree(void* block);

// Base of the engine's classes: they are created with new (std::nothrow) only.
struct KvObject {
    static void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return KvAlloc(bytes); }
    static void operator delete(void* block) noexcept { KvFree(block); }
    static void operator delete(void* block, const std::nothrow_t&) noexcept { KvFree(block); }
};
