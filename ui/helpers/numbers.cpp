// Numbers typed and shown with the user's decimal separator.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "dialog_helpers.h"
#include "win/locale.h"

namespace hxt::ui {

namespace {

// A value beyond 32 bits sets junk and gives the nearest limit: 3000000000 gives INT32_MAX, and
// -3000000000 gives INT32_MIN.
LONG Clamp(int64_t v, BOOL* junk)
{
    if (v > INT32_MAX || v < INT32_MIN) {
        if (junk)
            *junk = TRUE;
        return v > 0 ? INT32_MAX : INT32_MIN;
    }
    return LONG(v);
}

bool Blank(WCHAR c) { return c == u' ' || c == u'\t'; }

// Digits into an accumulator that stops growing once it is beyond 32 bits.
void Push(int64_t& v, int digit, int base)
{
    // Once v is past 2^40, further digits are dropped. That is already beyond 32 bits, so Clamp
    // still sees it as out of range, and v * 16 + 15 cannot overflow int64.
    if (v <= int64_t(1) << 40)
        v = v * base + digit;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

WCHAR GetDecimalSeparator()
{
    WCHAR buf[8] = {};
    // A failed or empty read falls back to '.'.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, 8) <= 0 || !buf[0])
        return u'.';
    return buf[0];
}

LONG ParseFixedPoint(LPCWSTR text, int decimals, BOOL* junk)
{
    if (junk)
        *junk = FALSE;
    if (!text)
        return 0;
    if (decimals < 0)
        decimals = 0;
    WCHAR sep = GetDecimalSeparator();
    const WCHAR* p = text;
    while (Blank(*p))
        ++p;
    bool negative = false;
    // Only one leading sign is taken; a second sign is junk.
    if (*p == u'+' || *p == u'-')
        negative = *p++ == u'-';
    int64_t value = 0;
    int read = 0;
    bool afterSep = false;
    for (; *p; ++p) {
        if (*p >= u'0' && *p <= u'9') {
            if (!afterSep) {
                Push(value, *p - u'0', 10);
            } else if (read < decimals) {
                Push(value, *p - u'0', 10);
                ++read;
            }
            // Digits past the decimals are ignored.
            continue;
        }
        // A second separator is not skipped, so it falls through to junk.
        if (*p == sep && !afterSep) {
            afterSep = true;
            continue;
        }
        // Any other character sets junk and stops the scan; the digits read so far are still
        // returned, so "12a" gives 12 with junk set.
        if (junk)
            *junk = TRUE;
        break;
    }
    // Missing fraction digits are filled with zeros: "1.5" with decimals 2 gives 15, then 150.
    for (; read < decimals; ++read)
        Push(value, 0, 10);
    return Clamp(negative ? -value : value, junk);
}

int FormatFixedPoint(LPWSTR out, int size, LONG value, int decimals)
{
    if (!out || size <= 0)
        return 0;
    if (decimals < 0)
        decimals = 0;
    // The value is widened to 64 bits so that negating INT32_MIN does not overflow.
    int64_t v = value;
    std::u16string s;
    if (v < 0) {
        s += u'-';
        v = -v;
    }
    int64_t scale = 1;
    // The scale stops at 10^18 so that it stays within int64.
    for (int i = 0; i < decimals && i < 18; ++i)
        scale *= 10;
    for (char c : std::to_string(v / scale))
        s += char16_t(c);
    if (decimals > 0) {
        s += GetDecimalSeparator();
        std::string frac = std::to_string(v % scale);
        // The fraction is left-padded to decimals digits: value 105 with decimals 2 gives "1",
        // then "5" padded to "05", so "1.05".
        s.append(size_t(decimals) > frac.size() ? size_t(decimals) - frac.size() : 0, u'0');
        for (char c : frac)
            s += char16_t(c);
    }
    // Longer text is cut to size - 1 characters and always ends with a NUL.
    size_t n = std::min(s.size(), size_t(size - 1));
    std::copy_n(s.begin(), n, out);
    out[n] = 0;
    return int(n);
}

LONG ParseInteger(LPCWSTR text, BOOL* junk)
{
    if (junk)
        *junk = FALSE;
    if (!text)
        return 0;
    const WCHAR* p = text;
    while (Blank(*p))
        ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-')
        negative = *p++ == u'-';
    int64_t value = 0;
    for (; *p; ++p) {
        // No separator is accepted here, so "1.5" gives 1 with junk set.
        if (*p < u'0' || *p > u'9') {
            if (junk)
                *junk = TRUE;
            break;
        }
        Push(value, *p - u'0', 10);
    }
    return Clamp(negative ? -value : value, junk);
}

LONG ParseHex(LPCSTR text, BOOL* junk)
{
    if (junk)
        *junk = FALSE;
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t value = 0;
    for (; *p; ++p) {
        int d = HexDigit(*p);
        if (d < 0) {
            if (junk)
                *junk = TRUE;
            break;
        }
        Push(value, d, 16);
    }
    return Clamp(negative ? -value : value, junk);
}

void SetFixedPointText(HWND dialog, int item, LONG value, int decimals)
{
    WCHAR buf[32];
    FormatFixedPoint(buf, 32, value, decimals);
    SetDlgItemTextW(dialog, item, buf);
}

void SetUpDownPos(HWND dialog, int item, LONG value)
{
    // Only the low 16 bits of value reach the up-down control.
    SendDlgItemMessageW(dialog, item, UDM_SETPOS, 0, MAKELPARAM(WORD(value), 0));
}

}  // namespace hxt::ui
