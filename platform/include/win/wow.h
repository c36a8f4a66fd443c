// WOW32: the generic thunks' services for 32-bit code called from 16-bit code. 16-bit
// memory is an arena of simulated segments: a 16:16 address (selector in the high word,
// offset in the low word) reaches its segment's bytes only within the segment's limit.
// Global blocks of up to 64 KB take one selector, bigger ones a run of selectors 8 apart,
// each reaching from its 64 KB tile to the end of the block.
#pragma once

#include "win/types.h"

enum WOW_HANDLE_TYPE {
    WOW_TYPE_HWND,
    WOW_TYPE_HMENU,
    WOW_TYPE_HDWP,
    WOW_TYPE_HDROP,
    WOW_TYPE_HDC,
    WOW_TYPE_HFONT,
    WOW_TYPE_HMETAFILE,
    WOW_TYPE_HRGN,
    WOW_TYPE_HBITMAP,
    WOW_TYPE_HBRUSH,
    WOW_TYPE_HPALETTE,
    WOW_TYPE_HPEN,
    WOW_TYPE_HACCEL,
    WOW_TYPE_HTASK,
    WOW_TYPE_FULLHWND,
};

extern "C" {

// The flat address of `size` bytes at a 16:16 address (protectedMode TRUE); NULL when the
// selector is not in use or the bytes reach past its limit. Real-mode addresses are not
// mapped (NULL).
LPVOID WOWGetVDMPointer(DWORD vp, DWORD size, BOOL protectedMode);
// The same, keeping the block in place until the matching Unfix (blocks never move here).
LPVOID WOWGetVDMPointerFix(DWORD vp, DWORD size, BOOL protectedMode);
void WOWGetVDMPointerUnfix(DWORD vp);

// 16-bit global memory (GMEM_* flags). Handles are 0 on failure; Free returns 0 on success
// and the handle when it fails; Lock returns the block's 16:16 address (offset 0), 0 on failure.
WORD WOWGlobalAlloc16(WORD flags, DWORD size);
WORD WOWGlobalFree16(WORD h16);
DWORD WOWGlobalLock16(WORD h16);
BOOL WOWGlobalUnlock16(WORD h16);
DWORD WOWGlobalAllocLock16(WORD flags, DWORD size, WORD* h16);
// Unlocks and frees the block at a 16:16 address; 0 on success, else the address's handle.
WORD WOWGlobalUnlockFree16(DWORD vp);
DWORD WOWGlobalLockSize16(WORD h16, PDWORD size);

// 16-bit and 32-bit forms of a user or GDI handle. WOWHandle16 gives a 32-bit handle its
// 16-bit value (the same one each time); WOWHandle32 turns it back, NULL for one never given.
HANDLE WOWHandle32(WORD h16, WOW_HANDLE_TYPE type);
WORD WOWHandle16(HANDLE h32, WOW_HANDLE_TYPE type);

}  // extern "C"
