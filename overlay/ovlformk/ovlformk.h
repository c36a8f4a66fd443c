// ovlformk: the kernel-mode form-overlay module (UTF-16 paths through the kernel's file
// services, tagged pool) with the band recorder. The rendering driver binds it by name.
#pragma once

#include "overlay/container/formexports.h"
#include "overlay/container/formfile.h"
#include "win/gdi.h"
#include "win/ntfile.h"
#include "win/types.h"

extern "C" {

NTSTATUS WINAPI DriverEntry(PVOID driverObject, PVOID registryPath);

HFORM WINAPI Form_Create(LPCWSTR path, LPCSTR title, LPCSTR subTitle, const void* info1, DWORD info1Length,
                         const void* info2, DWORD info2Length);
HFORM WINAPI Form_Open(LPCWSTR path);
// TRUE when the form is complete; a created form with a lost write is removed and FALSE
// returned. FALSE for a NULL handle.
BOOL WINAPI Form_Close(HFORM form);
// Appends one EMF record (nSize equal to size, a multiple of 4) to the form's picture.
LONG WINAPI Form_WriteEMF(HFORM form, const void* record, LONG size);
// Records one 24-bit band (rows padded to 4 bytes) as a picture; returns height.
LONG WINAPI Form_CopyBits(HFORM form, LONG destX, LONG destY, LONG sourceX, LONG sourceY, LONG width, LONG height,
                          const void* bits, const BITMAPINFOHEADER* bitmapHeader, const RGNDATA* clipRegion);

}  // extern "C"

// Entry points as the rendering driver looks them up.
using PFN_Form_Create = HFORM(WINAPI*)(LPCWSTR, LPCSTR, LPCSTR, const void*, DWORD, const void*, DWORD);
using PFN_Form_Open = HFORM(WINAPI*)(LPCWSTR);
using PFN_Form_Close = BOOL(WINAPI*)(HFORM);
using PFN_Form_GetInfo1 = LONG(WINAPI*)(HFORM, void*, LONG);
using PFN_Form_Read = LONG(WINAPI*)(HFORM, void*, LONG);
using PFN_Form_Write = LONG(WINAPI*)(HFORM, const void*, LONG);
using PFN_Form_WriteEMF = LONG(WINAPI*)(HFORM, const void*, LONG);
using PFN_Form_CopyBits = LONG(WINAPI*)(HFORM, LONG, LONG, LONG, LONG, LONG, LONG, const void*,
                                        const BITMAPINFOHEADER*, const RGNDATA*);
