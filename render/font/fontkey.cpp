// The font key: what makes two engine fonts the same downloaded font.
#include <cstring>

#include "render/font/fontcache.h"

namespace {

// Key layout: rotation, italic, bold, the transform's four elements, the face name.
struct FONTKEYHEAD {
    DWORD rotation;
    DWORD italic;
    DWORD bold;
    FLOATL matrix[4];
};
// 28 bytes: three DWORDs and four 4-byte FLOATL values with no padding, which the memcpy into the
// key relies on.
static_assert(sizeof(FONTKEYHEAD) == 28);
// Example: a 5-character name gives a 44-byte key — 28 bytes of head, 10 of name and 6 zeroed
// bytes from FL_ZERO_MEMORY.
constexpr DWORD kKeySlack = 34;  // bytes beyond twice the name length

}  // namespace

// The name offset must be positive and lie inside cjThis. The scan then looks for a zero WCHAR
// within the bytes left before cjThis. Example: cjThis 100 and offset 60 allow 20 characters. Each
// character is read by memcpy, so the name needs no alignment. No terminator in range gives NULL.
LPCWSTR FontFaceName(FONTOBJ* font, size_t* length)
{
    IFIMETRICS* ifi = font ? FONTOBJ_pifi(font) : nullptr;
    if (!ifi || ifi->dpwszFaceName <= 0 || ULONG(ifi->dpwszFaceName) >= ifi->cjThis)
        return nullptr;
    const BYTE* base = reinterpret_cast<const BYTE*>(ifi);
    const size_t room = (ifi->cjThis - ULONG(ifi->dpwszFaceName)) / sizeof(WCHAR);
    const BYTE* name = base + ifi->dpwszFaceName;
    for (size_t n = 0; n < room; ++n) {
        WCHAR c;
        std::memcpy(&c, name + n * sizeof c, sizeof c);
        if (c == 0) {
            *length = n;
            return reinterpret_cast<LPCWSTR>(name);
        }
    }
    return nullptr;
}

BYTE* CreateFontData(PDEV* pdev, FONTOBJ* font, DWORD* keyLength)
{
    size_t nameLength = 0;
    LPCWSTR name = FontFaceName(font, &nameLength);
    XFORMOBJ* xo = font ? FONTOBJ_pxoGetXform(font) : nullptr;
    XFORML xf{};
    if (xo)
        XFORMOBJ_iGetXform(xo, &xf);
    // Names over 65535 characters are refused. On any failure *keyLength is left untouched.
    if (!name || !xo || nameLength > 0xFFFF)
        return nullptr;
    const DWORD length = DWORD(2 * nameLength + kKeySlack);
    auto* key = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, length, kMemTag));
    if (!key)
        return nullptr;
    // Two engine fonts share a key only when rotation, simulated italic and bold, all four
    // transform elements and the name bytes all match.
    FONTKEYHEAD head{DWORD(pdev->rotation), font->flFontType & FO_SIM_ITALIC, font->flFontType & FO_SIM_BOLD,
                     {xf.eM11, xf.eM12, xf.eM21, xf.eM22}};
    std::memcpy(key, &head, sizeof head);
    std::memcpy(key + sizeof head, name, nameLength * sizeof(WCHAR));
    *keyLength = length;
    return key;
}
