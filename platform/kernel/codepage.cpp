/*
 * Converts text between UTF-16 and byte code pages for the Windows conversion calls. Decode and
 * Encode first resolve CP_ACP and CP_OEMCP to the process-wide ANSI page. UTF-8 and 1252 are
 * handled in code; every other page goes through iconv, and a page iconv cannot open is treated as
 * 1252. The hxt helpers, MultiByteToWideChar and WideCharToMultiByte all go through those two, and
 * SetAnsiCodePage changes the page that later CP_ACP conversions use.
 */
#include "win/codepage.h"

#include <iconv.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "win/kernel.h"

namespace hxt {
namespace {

// Atomic so SetAnsiCodePage may change it while other threads convert; starts as 1252.
std::atomic<UINT> g_acp{1252};

// 0x80..0x9F of code page 1252; 0 marks an unassigned byte.
const char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// CP_OEMCP is not a page of its own here: both it and CP_ACP become the current ANSI page.
UINT Resolve(UINT cp) { return cp == CP_ACP || cp == CP_OEMCP ? g_acp.load() : cp; }

std::u16string DecodeUtf8(const char* s, size_t n)
{
    std::u16string out;
    for (size_t i = 0; i < n;) {
        uint32_t c = uint8_t(s[i]);
        // Length from the lead byte: 110xxxxx gives 2, 1110xxxx 3, 11110xxx 4; a continuation byte
        // or 0xF8..0xFF as lead gives 0.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A bad lead byte or a sequence cut off by the end becomes U+FFFD, and decoding goes on at
        // the next byte.
        if (len == 0 || i + len > n) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (len > 1) {
            // Keeps the lead byte's payload bits: for len 3 the mask is 0xFF >> 4 = 0x0F, so 0xE2
            // contributes 0x02.
            c &= 0xFF >> (len + 1);
            for (size_t k = 1; k < len; ++k)
                c = (c << 6) | (uint8_t(s[i + k]) & 0x3F);
        }
        i += len;
        // Beyond the BMP a surrogate pair is written: U+1F600 leaves 0xF600, giving 0xD83D then
        // 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

std::string EncodeUtf8(const char16_t* s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = s[i];
        // Only a high surrogate directly followed by a low one is combined; a lone surrogate is
        // encoded by itself as three bytes.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            // 0xD83D, 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The iconv name is "CP" plus the number, e.g. 1251 gives "CP1251".
std::string IconvName(UINT cp) { return cp == 932 ? "CP932" : "CP" + std::to_string(cp); }

std::u16string Decode(const char* s, size_t n, UINT cp)
{
    cp = Resolve(cp);
    if (cp == CP_UTF8)
        return DecodeUtf8(s, n);
    std::u16string out;
    if (cp == 1252) {
        for (size_t i = 0; i < n; ++i) {
            uint8_t b = uint8_t(s[i]);
            // Bytes outside 0x80..0x9F are the same code point (Latin-1); that range goes through
            // the table.
            char16_t c = b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b);
            // A byte the table leaves unassigned keeps its own value, e.g. 0x81 becomes U+0081.
            out += c ? c : char16_t(b);
        }
        return out;
    }
    iconv_t cd = iconv_open("UTF-16LE", IconvName(cp).c_str());
    if (cd == iconv_t(-1))
        return Decode(s, n, 1252);
    // Room for four output bytes per input byte, plus a few spare.
    std::vector<char> buf(n * 4 + 4);
    char* in = const_cast<char*>(s);
    size_t inLeft = n;
    char* o = buf.data();
    size_t outLeft = buf.size();
    while (inLeft > 0) {
        // On failure iconv has already moved past what it converted; the offending byte is skipped
        // and '?' is written as one UTF-16LE unit.
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) {
            // An undecodable byte becomes "?".
            ++in;
            --inLeft;
            *o++ = '?';
            *o++ = 0;
            outLeft -= 2;
        }
    }
    iconv_close(cd);
    // Output bytes are paired little-endian into code units.
    for (char* p = buf.data(); p + 1 < o; p += 2)
        out += char16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8);
    return out;
}

std::string Encode(const char16_t* s, size_t n, UINT cp, bool* usedDefault)
{
    cp = Resolve(cp);
    if (cp == CP_UTF8)
        return EncodeUtf8(s, n);
    std::string out;
    if (cp == 1252) {
        for (size_t i = 0; i < n; ++i) {
            char16_t c = s[i];
            // ASCII and 0xA0..0xFF are the same byte in 1252.
            if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
                out += char(c);
                continue;
            }
            int found = -1;
            // Reverse look-up in the table; its zero entries never match because c is at least
            // 0x80 here.
            for (int k = 0; k < 32; ++k)
                if (kCp1252High[k] == c)
                    found = k;
            if (found >= 0) {
                out += char(0x80 + found);
            } else {
                // Anything with no 1252 byte becomes '?' and sets *usedDefault when one was given.
                out += '?';
                if (usedDefault)
                    *usedDefault = true;
            }
        }
        return out;
    }
    iconv_t cd = iconv_open(IconvName(cp).c_str(), "UTF-16LE");
    if (cd == iconv_t(-1))
        return Encode(s, n, 1252, usedDefault);
    // One code unit per iconv call, so a failure costs a single '?' and the following units still
    // convert.
    for (size_t i = 0; i < n; ++i) {
        char in16[2] = {char(s[i] & 0xFF), char(s[i] >> 8)};
        char* in = in16;
        size_t inLeft = 2;
        char outb[8];
        char* o = outb;
        size_t outLeft = sizeof outb;
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) {
            out += '?';
            if (usedDefault)
                *usedDefault = true;
            // Resets the converter's state after a failure so the next unit starts afresh.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else {
            out.append(outb, size_t(o - outb));
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string Utf16ToUtf8(const std::u16string& s) { return EncodeUtf8(s.data(), s.size()); }
std::u16string Utf8ToUtf16(const std::string& s) { return DecodeUtf8(s.data(), s.size()); }
std::string Utf16ToCodePage(const std::u16string& s, UINT cp) { return Encode(s.data(), s.size(), cp, nullptr); }
std::u16string CodePageToUtf16(const std::string& s, UINT cp) { return Decode(s.data(), s.size(), cp); }
void SetAnsiCodePage(UINT cp) { g_acp = cp; }

}  // namespace hxt

extern "C" {

UINT GetACP() { return hxt::g_acp.load(); }

int MultiByteToWideChar(UINT cp, DWORD, LPCSTR src, int srcLen, LPWSTR dst, int dstLen)
{
    // A NULL source or a negative buffer size fails with ERROR_INVALID_PARAMETER.
    if (!src || dstLen < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // srcLen -1 means NUL-terminated, and the NUL is converted and counted as well.
    size_t n = srcLen < 0 ? std::strlen(src) + 1 : size_t(srcLen);
    std::u16string w = hxt::Decode(src, n, cp);
    // dstLen 0 asks only for the WCHAR count needed; nothing is written.
    if (dstLen == 0)
        return int(w.size());
    // A buffer too small receives nothing at all; no partial result is written.
    if (w.size() > size_t(dstLen)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, w.data(), w.size() * sizeof(WCHAR));
    return int(w.size());
}

int WideCharToMultiByte(UINT cp, DWORD, LPCWSTR src, int srcLen, LPSTR dst, int dstLen, LPCSTR, BOOL* usedDefault)
{
    if (!src || dstLen < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = 0;
    if (srcLen < 0) {
        // Counts WCHARs up to the terminator, then includes the terminator itself.
        while (src[n])
            ++n;
        ++n;
    } else {
        n = size_t(srcLen);
    }
    bool used = false;
    // The flags and default-character arguments are not used; the replacement is always '?'.
    std::string a = hxt::Encode(src, n, cp, &used);
    // *usedDefault is set even when the call then fails for a small buffer.
    if (usedDefault)
        *usedDefault = used;
    // dstLen 0 returns the byte count needed without writing.
    if (dstLen == 0)
        return int(a.size());
    if (a.size() > size_t(dstLen)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, a.data(), a.size());
    return int(a.size());
}

}  // extern "C"
