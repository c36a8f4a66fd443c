// Printer-resident fonts: the substitution of a TrueType face, and selecting the font.
#include <cstring>

#include "render/font/fontcache.h"
#include "render/hxl/hxl.h"
#include "render/setup/printerdata_eng.h"
#include "render/text/text.h"

namespace {

constexpr LONG kFontScale = 7200 / 600;  // units per em to the printer's font size

// Multiplies a transform element by scale in FLOATOBJ arithmetic and takes the integer result.
LONG Scaled(FLOATL element, LONG scale)
{
    FLOATOBJ f;
    FLOATOBJ_SetFloat(&f, element);
    FLOATOBJ_MulLong(&f, scale);
    return FLOATOBJ_GetLong(&f);
}

size_t WideLength(LPCWSTR s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

}  // namespace

// Null when the font has no face name or the record has no substitution table; otherwise the
// table's entry for the face, which may itself be null.
LPCWSTR SubstituteFontCode(PDEV* pdev, FONTOBJ* font)
{
    size_t length = 0;
    LPCWSTR face = FontFaceName(font, &length);
    if (!face || !pdev->ttSubst)
        return nullptr;
    return FindTrueTypeSubst(pdev->ttSubst, face);
}

// Converts the device font name to the current ANSI code page in a zeroed buffer of two bytes per
// character plus two, keeping one byte for the terminator, and asks the printer for it. The font
// transform then sets the size scaled by units per em times 12, e.g. 2048 units per em gives
// 24576.
BOOL SelectFontCode(PDEV* pdev, FONTOBJ* font, STROBJ*, const TEXTSTATE* state)
{
    const size_t length = WideLength(state->deviceFont);
    const size_t bytes = 2 * length + 2;
    auto* name = static_cast<char*>(EngAllocMem(FL_ZERO_MEMORY, ULONG(bytes), kMemTag));
    if (!name)
        return FALSE;
    USHORT oem = 0, ansi = 0;
    EngGetCurrentCodePage(&oem, &ansi);
    const INT n = EngWideCharToMultiByte(ansi, const_cast<LPWSTR>(state->deviceFont), INT(length * sizeof(WCHAR)),
                                         name, INT(bytes - 1));
    const BOOL found = n >= 0 && HXL_findfont(pdev, name, nullptr);
    EngFreeMem(name);
    if (!found)
        return FALSE;

    XFORMOBJ* xo = FONTOBJ_pxoGetXform(font);
    IFIMETRICS* ifi = FONTOBJ_pifi(font);
    if (!xo || !ifi)
        return FALSE;
    XFORML m{};
    XFORMOBJ_iGetXform(xo, &m);
    const LONG s = LONG(ifi->fwdUnitsPerEm) * kFontScale;
    return HXL_makefont(pdev, Scaled(m.eM11, s), Scaled(m.eM21, s), Scaled(m.eM12, s), Scaled(m.eM22, s));
}
