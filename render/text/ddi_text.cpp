// DrvTextOut: the clip, the opaque box, the text colour, the glyphs and the extra rectangles.
#include "render/brush/brush.h"
#include "render/ddi.h"
#include "render/hxl/hxl.h"
#include "render/path/path.h"
#include "render/text/text.h"

namespace {

// Looks for a followed directly by b, stopping at the terminator, so an empty or one-character
// string finds nothing; s must not be null.
bool Contains(LPCWSTR s, char16_t a, char16_t b)
{
    for (; s[0] && s[1]; ++s)
        if (s[0] == a && s[1] == b)
            return true;
    return false;
}

// With zeroEnds, rectangles run until an all-zero one ends the list; without it, only the first is
// drawn. All go into one new path, filled with the brush and the mix's ROP4.
BOOL FillRects(PDEV* pdev, BRUSHOBJ* brush, POINTL* origin, MIX mix, const RECTL* rects, bool zeroEnds)
{
    if (!HXL_brush(pdev, brush, origin, MixToRop4(mix), FALSE) || !HXL_newpath(pdev, nullptr))
        return FALSE;
    for (const RECTL* r = rects;; ++r) {
        if (r->left == 0 && r->top == 0 && r->right == 0 && r->bottom == 0 && zeroEnds)
            break;
        if (!HXL_rectangle(pdev, r->left, r->top, r->right, r->bottom))
            return FALSE;
        if (!zeroEnds)
            break;
    }
    return HXL_fill(pdev);
}

// A device font is looked up only for a TrueType font with no simulated bold or italic, and a name
// containing -H or -V marks it CJK; sjis comes from the font's charset even when there is no
// device font.
TEXTSTATE StateOf(PDEV* pdev, STROBJ* str, FONTOBJ* font)
{
    TEXTSTATE st{str->flAccel, nullptr, FALSE, FALSE, FALSE};
    if ((font->flFontType & FO_TYPE_TRUETYPE) && !(font->flFontType & (FO_SIM_BOLD | FO_SIM_ITALIC)))
        st.deviceFont = SubstituteFontCode(pdev, font);
    if (st.deviceFont) {
        st.useDeviceFont = TRUE;
        st.cjk = Contains(st.deviceFont, u'-', u'H') || Contains(st.deviceFont, u'-', u'V');
    }
    IFIMETRICS* ifi = FONTOBJ_pifi(font);
    st.sjis = ifi && ifi->jWinCharSet == SHIFTJIS_CHARSET;
    return st;
}

}  // namespace

// A record marked failed draws nothing. The clip goes before the opaque box, the text colour
// before the glyphs, and the extra rectangles last with the foreground brush.
extern "C" BOOL DrvTextOut(SURFOBJ* so, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                           BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* origin, MIX mix)
{
    PDEV* pdev = PdevFromSurface(so);
    if (!pdev || !str || !font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (pdev->flags & PDEVF_FAILED)
        return FALSE;
    const TEXTSTATE state = StateOf(pdev, str, font);
    flDoClipObj(pdev, clip, nullptr);
    if (opaque && !FillRects(pdev, back, origin, mix, opaque, false))
        return FALSE;
    if (fore) {
        const ULONG c = fore->iSolidColor;
        // The solid colour's low byte is passed first, then the next two bytes.
        if (!HXL_textcolor(pdev, BYTE(c), BYTE(c >> 8), BYTE(c >> 16)))
            return FALSE;
    }
    LPCWSTR text = str->pwszOrg;
    // With a glyph array already present, all glyphs go in one call; otherwise batches are
    // enumerated and the text pointer advances by the glyphs done, so each batch gets its own
    // characters.
    if (str->pgp) {
        if (!DrawGlyphs(pdev, str->cGlyphs, str->pgp, font, str, &state, text))
            return FALSE;
    } else {
        STROBJ_vEnumStart(str);
        ULONG done = 0;
        for (BOOL more = TRUE; more;) {
            ULONG count = 0;
            GLYPHPOS* batch = nullptr;
            more = STROBJ_bEnum(str, &count, &batch);
            if (count > str->cGlyphs - done)  // never past the text
                return FALSE;
            if (count && !DrawGlyphs(pdev, count, batch, font, str, &state, text ? text + done : nullptr))
                return FALSE;
            done += count;
        }
    }
    if (extra && !FillRects(pdev, fore, origin, mix, extra, true))
        return FALSE;
    return TRUE;
}
