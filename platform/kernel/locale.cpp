// The user's locale. Its values are the process's own, "." and "," by default; tests set them
// (locale_control.h) to see the system's code follow another locale.
#include <mutex>
#include <string>

#include "locale_control.h"
#include "win/codepage.h"
#include "win/kernel.h"
#include "win/locale.h"

namespace {

// Guards all the values below. ValueOf and every setter take it.
std::mutex g_lock;
std::u16string g_decimal = u".";
std::u16string g_thousand = u",";
std::u16string g_measure = u"0";
std::u16string g_country = u"1";
// When set, every query fails as if its type were unknown.
bool g_unreadable = false;

bool ValueOf(LCTYPE type, std::u16string& out)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_unreadable)
        return false;
    // Only the low 16 bits select the value, so flags in the high word are ignored.
    switch (type & 0xFFFF) {
    case LOCALE_SDECIMAL: out = g_decimal; return true;
    case LOCALE_STHOUSAND: out = g_thousand; return true;
    case LOCALE_IMEASURE: out = g_measure; return true;
    case LOCALE_ICOUNTRY: out = g_country; return true;
    default: return false;
    }
}

}  // namespace

namespace hxt::locale {

void SetDecimalSeparator(const std::u16string& text)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_decimal = text;
}

void SetCountryCode(const std::u16string& code)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_country = code;
}

void SetLocaleUnreadable(bool unreadable)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_unreadable = unreadable;
}

}  // namespace hxt::locale

extern "C" {

LCID GetUserDefaultLCID() { return 0x040C; }

int GetLocaleInfoW(LCID, LCTYPE type, LPWSTR buffer, int size)
{
    std::u16string value;
    // An unknown or unreadable type, a negative size, or a positive size with no buffer all give
    // ERROR_INVALID_PARAMETER.
    if (!ValueOf(type, value) || size < 0 || (size > 0 && !buffer)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The count includes the terminator. For ".", size 0 returns 2 without writing, and a size of
    // 1 fails with ERROR_INSUFFICIENT_BUFFER.
    int need = int(value.size()) + 1;
    if (size == 0)
        return need;
    if (size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    value.copy(buffer, value.size());
    buffer[value.size()] = 0;
    return need;
}

int GetLocaleInfoA(LCID, LCTYPE type, LPSTR buffer, int size)
{
    std::u16string value;
    if (!ValueOf(type, value) || size < 0 || (size > 0 && !buffer)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string text = hxt::Utf16ToCodePage(value);
    // The A form counts code-page bytes, which can differ from the UTF-16 unit count of the same
    // value.
    int need = int(text.size()) + 1;
    if (size == 0)
        return need;
    if (size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    return need;
}

}  // extern "C"
