/*
 * Converts text between the ANSI code page and UTF-16 into bounded destinations. The My* functions
 * reject null or non-positive arguments and cut the result to fit. The Copy* functions take the
 * text's own length and reserve the last position for a NUL.
 */
#include <cstring>

#include "render/output/format.h"
#include "render/pdev.h"
#include "win/codepage.h"

namespace {

size_t Length16(const WCHAR* s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// Decodes into dest as many UTF-16 units as fit; a text longer than dest goes through an
// engine block first. 0 without memory.
int Place16(WCHAR* dest, int destCount, const char* src, int srcLen)
{
    // The first call only measures. Text that fits converts straight into dest; otherwise it is
    // converted whole into a temporary engine block and its first destCount units are copied.
    const int units = MultiByteToWideChar(CP_ACP, 0, src, srcLen, nullptr, 0);
    if (units <= destCount)
        return units > 0 ? MultiByteToWideChar(CP_ACP, 0, src, srcLen, dest, destCount) : 0;
    auto* all = static_cast<WCHAR*>(EngAllocMem(0, ULONG(size_t(units) * sizeof(WCHAR)), kMemTag));
    if (!all)
        return 0;
    // The result is destCount when the full conversion succeeds and 0 otherwise.
    const int n = MultiByteToWideChar(CP_ACP, 0, src, srcLen, all, units) > 0 ? destCount : 0;
    std::memcpy(dest, all, size_t(n) * sizeof(WCHAR));
    EngFreeMem(all);
    return n;
}

// Encodes the longest prefix of whole characters whose bytes fit in destCount.
int Place8(char* dest, int destCount, const WCHAR* src, int srcLen)
{
    int units = srcLen;
    // Drops one UTF-16 unit at a time until the encoded bytes fit, so a double-byte character is
    // never split. In code page 932, three two-byte characters with destCount 3 shrink to one
    // character of 2 bytes.
    while (units > 0 && WideCharToMultiByte(CP_ACP, 0, src, units, nullptr, 0, nullptr, nullptr) > destCount)
        --units;
    return units > 0 ? WideCharToMultiByte(CP_ACP, 0, src, units, dest, destCount, nullptr, nullptr) : 0;
}

}  // namespace

UINT MyGetACP() { return GetACP(); }

BOOL IsDBCSCodePage(UINT codePage)
{
    // Only these four code pages count as double-byte.
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

int MyMultiByteToUnicode(WCHAR* dest, int destCount, const char* src, int srcLen)
{
    if (!dest || !src || destCount <= 0 || srcLen <= 0)
        return 0;
    return Place16(dest, destCount, src, srcLen);
}

int MyUnicodeToMultiByte(char* dest, int destCount, const WCHAR* src, int srcLen)
{
    if (!dest || !src || destCount <= 0 || srcLen <= 0)
        return 0;
    return Place8(dest, destCount, src, srcLen);
}

int CopyStr2Unicode(WCHAR* dest, const char* text, int count)
{
    if (!dest || !text)
        return 0;
    size_t len = std::strlen(text);
    // With count <= 0, dest must hold the whole text plus its NUL.
    if (count <= 0)
        count = int(len + 1);
    // count - 1 leaves room for the NUL: with count 3, "abcdef" gives 2 units, "ab", and the NUL
    // at dest[2].
    int n = MyMultiByteToUnicode(dest, count - 1, text, int(len));
    dest[n] = 0;
    return n;
}

int CopyUnicode2Str(char* dest, const WCHAR* text, int count)
{
    if (!dest || !text)
        return 0;
    size_t len = Length16(text);
    if (count <= 0)
        count = int(len + 1);
    int n = MyUnicodeToMultiByte(dest, count - 1, text, int(len));
    dest[n] = '\0';
    return n;
}
