// Exports that both form-overlay modules share: the get calls and the data section.
#pragma once

#include "overlay/container/formfile.h"
#include "win/types.h"

extern "C" {

// Length of the string without its zero (0 for a NULL handle); -1 when size cannot hold
// the string and its zero. A NULL buffer only returns the length.
LONG WINAPI Form_GetTitle(HFORM form, LPSTR buffer, LONG size);
LONG WINAPI Form_GetSubTitle(HFORM form, LPSTR buffer, LONG size);
// Length of the block (0 for a NULL handle); -1 when size is smaller.
LONG WINAPI Form_GetInfo1(HFORM form, void* buffer, LONG size);
LONG WINAPI Form_GetInfo2(HFORM form, void* buffer, LONG size);
// Bytes read from the data section of an opened form, never beyond its end; 0 at the end.
LONG WINAPI Form_Read(HFORM form, void* buffer, LONG size);
// Bytes appended to the data section of a created form; only what reached the file counts.
LONG WINAPI Form_Write(HFORM form, const void* buffer, LONG size);

}  // extern "C"
