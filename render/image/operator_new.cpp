// The driver image's own allocation: engine memory with the driver's tag, zero-filled.
// Part of the image only, so that programs linking the driver's code keep their own.
#include <cstdlib>
#include <new>

#include "pdev.h"

void* operator new(std::size_t size)
{
    if (size <= 0xFFFFFFF0u)
        if (void* p = EngAllocMem(FL_ZERO_MEMORY, ULONG(size ? size : 1), kMemTag))
            return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return size > 0xFFFFFFF0u ? nullptr : EngAllocMem(FL_ZERO_MEMORY, ULONG(size ? size : 1), kMemTag);
}
void* operator new[](std::size_t size, const std::nothrow_t& nt) noexcept { return operator new(size, nt); }
void operator delete(void* p) noexcept { EngFreeMem(p); }
void operator delete[](void* p) noexcept { EngFreeMem(p); }
void operator delete(void* p, std::size_t) noexcept { EngFreeMem(p); }
void operator delete[](void* p, std::size_t) noexcept { EngFreeMem(p); }

// Static objects of the image are never destroyed: registering a destructor does nothing.
extern "C" int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
