#include <cstring>
#include <string>

#include "render/output/format.h"
#include "win/codepage.h"

namespace {

size_t Length16(const WCHAR* s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// Copies as much of a UTF-16 text as fits in destCount units.
int Place16(WCHAR* dest, int destCount, const std::u16string& w)
{
    size_t n = w.size() < size_t(destCount) ? w.size() : size_t(destCount);
    std::memcpy(dest, w.data(), n * sizeof(WCHAR));
    return int(n);
}

// Encodes the longest prefix of whole characters whose bytes fit in destCount.
int Place8(char* dest, int destCount, const WCHAR* src, size_t srcLen)
{
    std::u16string w(src, srcLen);
    std::string a = hxt::Utf16ToCodePage(w, CP_ACP);
    while (a.size() > size_t(destCount) && !w.empty()) {
        w.pop_back();
        a = hxt::Utf16ToCodePage(w, CP_ACP);
    }
    std::memcpy(dest, a.data(), a.size());
    return int(a.size());
}

}  // namespace

UINT MyGetACP() { return GetACP(); }

BOOL IsDBCSCodePage(UINT codePage)
{
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

int MyMultiByteToUnicode(WCHAR* dest, int destCount, const char* src, int srcLen)
{
    if (!dest || !src || destCount <= 0 || srcLen <= 0)
        return 0;
    return Place16(dest, destCount, hxt::CodePageToUtf16(std::string(src, size_t(srcLen)), CP_ACP));
}

int MyUnicodeToMultiByte(char* dest, int destCount, const WCHAR* src, int srcLen)
{
    if (!dest || !src || destCount <= 0 || srcLen <= 0)
        return 0;
    return Place8(dest, destCount, src, size_t(srcLen));
}

int CopyStr2Unicode(WCHAR* dest, const char* text, int count)
{
    if (!dest || !text)
        return 0;
    size_t len = std::strlen(text);
    if (count <= 0)
        count = int(len + 1);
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
