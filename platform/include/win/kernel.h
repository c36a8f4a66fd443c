// kernel32 and the kernel's executive services: last error, memory, synchronisation.
#pragma once

#include "win/types.h"

extern "C" {

DWORD GetLastError();
void SetLastError(DWORD code);

// Heaps and global memory (user mode).
HANDLE GetProcessHeap();
HANDLE HeapCreate(DWORD options, SIZE_T initial, SIZE_T maximum);
BOOL HeapDestroy(HANDLE heap);
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block);
#define HEAP_ZERO_MEMORY 0x00000008

using HGLOBAL = HANDLE;
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalFree(HGLOBAL mem);
LPVOID GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
SIZE_T GlobalSize(HGLOBAL mem);
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

// Kernel pool (tagged) and non-cached memory.
enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };
PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag);
PVOID ExAllocatePool(POOL_TYPE type, SIZE_T bytes);
void ExFreePoolWithTag(PVOID block, ULONG tag);
void ExFreePool(PVOID block);
PVOID MmAllocateNonCachedMemory(SIZE_T bytes);
void MmFreeNonCachedMemory(PVOID block, SIZE_T bytes);

// Critical sections.
struct CRITICAL_SECTION { void* impl; };
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
void InitializeCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);

void Sleep(DWORD ms);
DWORD GetTickCount();

}  // extern "C"

// Four characters packed as a pool tag, first character in the lowest byte, as the
// platform's tag macros do.
constexpr ULONG MakePoolTag(const char (&t)[5])
{
    return ULONG(uint8_t(t[0])) | ULONG(uint8_t(t[1])) << 8 | ULONG(uint8_t(t[2])) << 16 | ULONG(uint8_t(t[3])) << 24;
}
