// The kernel module's form object and the helpers its two halves share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "overlay/container/formcore.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/ntfile.h"

constexpr ULONG kFormPoolTag = MakePoolTag("Ddk ");
constexpr DWORD kSideNameUnits = 128;

// The EMF header record kept in memory: the header fields, then a description area.
struct KFORMEMFHEADER {
    ENHMETAHEADER head;  // szlMicrometers lies in the description area and stays zero
    BYTE rest[92];
};
static_assert(sizeof(KFORMEMFHEADER) == 200);

struct OVLFORMK {
    FORMCORE core;
    KFORMEMFHEADER emfHeader;
    DWORD emfHeaderSize;  // 200
    WCHAR sideName[kSideNameUnits];
};
static_assert(offsetof(OVLFORMK, core) == 0, "the shared exports find the core first");

inline OVLFORMK* AsKForm(HFORM h) { return reinterpret_cast<OVLFORMK*>(h); }

// Tagged non-paged pool, zero-filled.
void* KAlloc(SIZE_T bytes);
void KFree(void* block);
extern const FORMIO kKernelIo;

// Opens a file or folder by its kernel name.
NTSTATUS KOpen(const WCHAR* name, ACCESS_MASK access, ULONG share, ULONG disposition, ULONG options, HANDLE* file);

// The eight decimal digits of a side-file name: the address modulo 10 first.
constexpr void SideFileDigits(uintptr_t address, WCHAR out[8])
{
    for (int i = 0; i < 8; ++i) {
        out[i] = WCHAR(u'0' + address % 10);
        address /= 10;
    }
}

// Fills the in-memory EMF header from the create-time geometry.
void InitEmfHeader(OVLFORMK* form, const FORMGEOMETRY& geometry);
// Appends the end record and copies the picture into the form (close sequence).
BOOL FinishEmf(OVLFORMK* form);
