// The engine's code-page services for text.
#include "draw_engine.h"
#include "win/codepage.h"

extern "C" {

void EngGetCurrentCodePage(USHORT* oemCodePage, USHORT* ansiCodePage)
{
    const UINT ansi = GetACP();
    // Double-byte systems use their ANSI code page as the OEM one too.
    const bool dbcs = ansi == 932 || ansi == 936 || ansi == 949 || ansi == 950;
    // Either output may be null, and only the given ones are written; a single-byte system reports
    // OEM page 437 whatever its ANSI page is.
    if (oemCodePage)
        *oemCodePage = USHORT(dbcs ? ansi : 437);
    if (ansiCodePage)
        *ansiCodePage = USHORT(ansi);
}

// wideBytes is a byte count, halved to UTF-16 units before converting, so an odd trailing byte is
// dropped; fewer than 2 bytes converts nothing and returns 0. The result is the byte count
// WideCharToMultiByte reports, or -1 when it reports nothing.
INT EngWideCharToMultiByte(UINT codePage, LPWSTR wide, INT wideBytes, LPSTR multi, INT multiBytes)
{
    if (!wide || wideBytes < 0 || multiBytes < 0 || (!multi && multiBytes)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (wideBytes < 2)
        return 0;
    const int n = WideCharToMultiByte(codePage, 0, wide, wideBytes / 2, multi, multiBytes, nullptr, nullptr);
    return n > 0 ? n : -1;
}

// The result is in bytes, not characters: 5 wide characters written return 10. The wide buffer's
// size is halved to UTF-16 units, and an empty multi-byte input returns 0 without converting.
INT EngMultiByteToWideChar(UINT codePage, LPWSTR wide, INT wideBytes, LPSTR multi, INT multiBytes)
{
    if (!multi || multiBytes < 0 || wideBytes < 0 || (!wide && wideBytes)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (multiBytes == 0)
        return 0;
    const int n = MultiByteToWideChar(codePage, 0, multi, multiBytes, wide, wideBytes / 2);
    return n > 0 ? n * 2 : -1;
}

}  // extern "C"
