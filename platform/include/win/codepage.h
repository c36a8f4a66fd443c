// Code pages: the ANSI code page (1252 unless set otherwise), others through iconv, and UTF-8/UTF-16.
#pragma once

#include <string>

#include "win/types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001

extern "C" {
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, BOOL* usedDefault);
UINT GetACP();
}

namespace hxt {

std::string Utf16ToUtf8(const std::u16string& s);
std::u16string Utf8ToUtf16(const std::string& s);
// Converts through a code page; characters it cannot hold become '?'.
std::string Utf16ToCodePage(const std::u16string& s, UINT codePage = CP_ACP);
std::u16string CodePageToUtf16(const std::string& s, UINT codePage = CP_ACP);
// Sets the ANSI code page of the process (tests of double-byte text).
void SetAnsiCodePage(UINT codePage);

}  // namespace hxt
