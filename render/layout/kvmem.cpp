/*
 * Zeroed pool memory under one tag; requests above 0xFFFFFFF0 bytes fail, zero becomes one byte.
 */
#include "render/layout/kvmem.h"

#include "win/eng.h"

namespace {
const ULONG kTag = MakePoolTag("Dpsm");
}

void* KvAlloc(size_t bytes)
{
    if (bytes > 0xFFFFFFF0u)
        return nullptr;
    return EngAllocMem(FL_ZERO_MEMORY, ULONG(bytes ? bytes : 1), kTag);
}

void KvFree(void* block)
{
    if (block)
        EngFreeMem(block);
}
