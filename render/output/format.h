// The driver's own text formatter and its ANSI/Unicode helpers.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "win/types.h"

// Formats into dest, which holds size bytes with its NUL; output that does not fit is cut.
// Returns the characters placed before the NUL. Every conversion takes one 32-bit
// argument (%s a pointer): d l u x X f s c b, with an optional "0" and width.
int VSPRINTF(char* dest, size_t size, const char* format, va_list args);
int SPRINTF(char* dest, size_t size, const char* format, ...);

// Conversions with the ANSI code page. count <= 0 means the text's length + 1; the last
// position always receives a NUL. Return the characters placed before it.
int CopyStr2Unicode(WCHAR* dest, const char* text, int count);
int CopyUnicode2Str(char* dest, const WCHAR* text, int count);
// Convert srcLen units into at most destCount units; return the units written.
int MyMultiByteToUnicode(WCHAR* dest, int destCount, const char* src, int srcLen);
int MyUnicodeToMultiByte(char* dest, int destCount, const WCHAR* src, int srcLen);
UINT MyGetACP();
BOOL IsDBCSCodePage(UINT codePage);
