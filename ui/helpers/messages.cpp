// Message boxes from string resources, range warnings, texts and bitmaps of controls.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "common/format.h"
#include "dialog_helpers.h"
#include "win/codepage.h"

namespace hxt::ui {

namespace {

// Every helper here reads strings and bitmaps from this module; it stays null until
// SetHelperModule is called.
HINSTANCE g_module = nullptr;

// Name ids whose ranges are whole numbers whatever the decimals (colours, intensities).
bool WholeNumbers(UINT nameId)
{
    return nameId == 30150 || (nameId >= 30159 && nameId <= 30164) || nameId == 30167 || nameId == 30168;
}

// Loads at most size characters. The buffer has one extra slot for the NUL that LoadStringW
// writes, and it is then cut to the length returned, so a missing id gives an empty string.
std::u16string Load(HINSTANCE module, UINT id, int size)
{
    std::u16string buf(size_t(size) + 1, u'\0');
    int n = LoadStringW(module, id, buf.data(), size + 1);
    buf.resize(size_t(std::max(n, 0)));
    return buf;
}

}  // namespace

void SetHelperModule(HINSTANCE module) { g_module = module; }
HINSTANCE HelperModule() { return g_module; }

int ShowMessage(HWND, UINT id, LPCWSTR arg, UINT type, LPCWSTR caption)
{
    std::u16string text = Load(g_module, id, 255);
    if (arg) {
        WCHAR out[1024];
        // The loaded text is the format, and arg fills its one argument.
        wsprintfW(out, text.c_str(), arg);
        text = out;
    }
    // A null owner is passed, so the box has no owner whatever the caller gave.
    return MessageBoxW(nullptr, text.c_str(), caption, type);
}

void ShowRangeWarning(HWND dialog, HINSTANCE module, LPCWSTR caption, int item, UINT messageId, UINT nameId,
                      LONG minimum, LONG maximum, int decimals)
{
    std::u16string message = Load(module, messageId, 511);
    std::u16string name = Load(module, nameId, 31);
    WCHAR lo[32], hi[32];
    // For the name ids in WholeNumbers the limits are shown as plain integers: 255 stays 255
    // instead of becoming 2.55 with decimals 2. All other limits are scaled by decimals.
    if (WholeNumbers(nameId)) {
        wsprintfW(lo, u"%ld", minimum);
        wsprintfW(hi, u"%ld", maximum);
    } else {
        FormatFixedPoint(lo, 32, minimum, decimals);
        FormatFixedPoint(hi, 32, maximum, decimals);
    }
    WCHAR out[1024] = {};
    const WCHAR* m = message.c_str();
    const WCHAR* n = name.c_str();
    // Each message id's text takes its own arguments in its own order. For example, 30112 gets the
    // name, a direction string chosen by whether decimals is nonzero, then the two limits. An
    // unknown id shows its text through %s, so a percent sign in it is not read as a format.
    switch (messageId) {
    case 30101:
    case 10607:
    case 30110:
    case 30114:
    case 30116: wsprintfW(out, m, n, lo, hi); break;
    case 30103: {
        // Here decimals picks the unit string: 2 gives 8201, any other value gives 8200.
        std::u16string unit = Load(module, decimals == 2 ? 8201 : 8200, 31);
        wsprintfW(out, m, lo, unit.c_str());
        break;
    }
    case 30113: wsprintfW(out, m, lo, hi); break;
    case 30109: wsprintfW(out, m, n, n); break;
    case 30111: wsprintfW(out, m, n); break;
    case 30112: {
        std::u16string direction = Load(module, decimals ? 30166 : 30165, 31);
        wsprintfW(out, m, n, direction.c_str(), lo, hi);
        break;
    }
    case 30115: wsprintfW(out, m, n, n, lo, hi); break;
    default: wsprintfW(out, u"%s", m); break;
    }
    MessageBoxW(dialog, out, caption, MB_OK | MB_ICONWARNING);
    // After the box closes, focus goes back to the field whose value was out of range.
    if (HWND control = GetDlgItem(dialog, item))
        SetFocus(control);
}

int LoadStringOrText(HINSTANCE module, ULONG_PTR text, LPWSTR buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    // A value below 0x10000 can only be a string id, as with MAKEINTRESOURCE; anything larger is
    // taken as a pointer to ANSI text.
    if (text < 0x10000) {
        int n = LoadStringW(module, UINT(text), buffer, size);
        if (n <= 0)
            buffer[0] = 0;
        return std::max(n, 0);
    }
    return AnsiToUnicode(buffer, size, reinterpret_cast<LPCSTR>(text));
}

int AnsiToUnicode(LPWSTR out, int size, LPCSTR text)
{
    if (!out || size <= 0)
        return 0;
    // A null text converts as an empty string, so out still ends up zero-filled.
    std::u16string w = text ? CodePageToUtf16(text, GetACP()) : std::u16string();
    return CopyUnicode(out, size, w.c_str());
}

int UnicodeToAnsi(LPSTR out, int size, LPCWSTR text)
{
    if (!out || size <= 0)
        return 0;
    // A double-byte character is never cut in half: the copy ends before it.
    size_t n = 0;
    std::u16string w = text ? std::u16string(text) : std::u16string();
    std::string kept;
    // Each UTF-16 unit is converted on its own, and the copy stops at the first one whose bytes
    // would pass size - 1. With size 4 and a two-byte character after two single-byte ones, 2 + 2
    // > 3, so only 2 bytes are kept.
    for (char16_t c : w) {
        std::string one = Utf16ToCodePage(std::u16string(1, c), GetACP());
        if (kept.size() + one.size() > size_t(size - 1))
            break;
        kept += one;
    }
    n = kept.size();
    std::memcpy(out, kept.data(), n);
    out[n] = 0;
    return int(n);
}

int CopyUnicode(LPWSTR out, int size, LPCWSTR text)
{
    if (!out || size <= 0)
        return 0;
    size_t n = 0;
    if (text)
        while (n < size_t(size - 1) && text[n])
            ++n;
    if (text)
        std::copy_n(text, n, out);
    // The rest of out is zero-filled up to size, so a fixed-size field keeps no characters from an
    // earlier, longer value.
    std::fill(out + n, out + size, u'\0');
    return int(n);
}

int FormatAnsi(LPSTR out, size_t size, LPCSTR format, ...)
{
    va_list args;
    va_start(args, format);
    int n = VSPRINTF(out, size, format, args);
    va_end(args);
    return n;
}

void SetStaticBitmap(HWND dialog, int item, HBITMAP bitmap)
{
    auto old = reinterpret_cast<HBITMAP>(SendDlgItemMessageW(dialog, item, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(bitmap)));
    // When the control already showed the same bitmap, it is not deleted, because it is the one
    // still on screen.
    if (old && old != bitmap)
        DeleteObject(old);
}

BOOL LoadStaticBitmap(HWND dialog, int item, LPCWSTR name)
{
    // The bitmap comes from g_module, so SetHelperModule must have run first.
    HBITMAP bitmap = LoadBitmapW(g_module, name);
    if (!bitmap)
        return FALSE;
    SetStaticBitmap(dialog, item, bitmap);
    return TRUE;
}

}  // namespace hxt::ui
