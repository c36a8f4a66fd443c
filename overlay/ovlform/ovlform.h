// ovlform: the user-mode form-overlay module (ANSI paths, 16-bit-compatible file calls).
#pragma once

#include "overlay/container/formexports.h"
#include "overlay/container/formfile.h"
#include "win/types.h"

extern "C" {

HFORM WINAPI Form_Create(LPCSTR path, LPCSTR title, LPCSTR subTitle, const void* info1, DWORD info1Length,
                         const void* info2, DWORD info2Length);
HFORM WINAPI Form_Open(LPCSTR path);
// TRUE when the form is complete; a created form whose writes fell short is removed and
// FALSE returned. FALSE for a NULL handle.
BOOL WINAPI Form_Close(HFORM form);
LONG WINAPI Form_WriteEMF(HFORM form, const void* record, LONG size);
BOOL WINAPI Form_CheckExist(LPCSTR path);

}  // extern "C"
