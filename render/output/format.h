// The driver's text formatter (common/format.h) and its ANSI/Unicode helpers.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "common/format.h"
#include "win/types.h"

// Conversions with the ANSI code page. count <= 0 means the text's length + 1; the last
// position always receives a NUL. Return the characters placed before it.
int CopyStr2Unicode(WCHAR* dest, const char* text, int count);
int CopyUnicode2Str(char* dest, const WCHAR* text, int count);
// Convert srcLen units into at most destCount units; return the units written.
int MyMultiByteToUnicode(WCHAR* dest, int destCount, const char* src, int srcLen);
int MyUnicodeToMultiByte(char* dest, int destCount, const WCHAR* src, int srcLen);
UINT MyGetACP();
BOOL IsDBCSCodePage(UINT codePage);
