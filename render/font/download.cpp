// Glyph downloads: the dry run that counts a run's new codes, and setbitmapfont per glyph.
#include "common/hxl.h"
#include "render/font/fontcache.h"
#include "render/hxl/hxl.h"

namespace {

// 28.36 engine values in whole pixels.
LONG WholePixels(LONGLONG v) { return LONG(v >> 36); }

}  // namespace

BOOL fismbblead(BYTE b) { return hxl::IsLeadByte(b) ? TRUE : FALSE; }

BOOL NextCharCode(const BYTE* text, DWORD length, DWORD* pos, BOOL sjis, WORD* code)
{
    if (!text || *pos >= length)
        return FALSE;
    const BYTE b = text[(*pos)++];
    *code = b;
    if (sjis && fismbblead(b) && *pos < length)
        *code = WORD(b << 8 | text[(*pos)++]);
    return TRUE;
}

LONG DownFontOutNum(FONTCACHE* cache, LONG fontId, const BYTE* text, DWORD length, BOOL sjis)
{
    if (!cache || fontId < 0)
        return -1;
    FontCharMode(cache, fontId, TRUE);
    LONG added = 0, refusal = 0;
    WORD code;
    for (DWORD pos = 0; NextCharCode(text, length, &pos, sjis, &code);) {
        const LONG r = SetFontCharCode(cache, fontId, code, TRUE);
        if (r < 0) {
            refusal = r;
            break;
        }
        added += r == kCodeAdded;
    }
    FontCharMode(cache, fontId, FALSE);
    return refusal < 0 ? refusal : added;
}

BOOL DownloadCharData(PDEV* pdev, LONG fontId, FONTOBJ* font, ULONG count, const GLYPHPOS* glyphs,
                      const BYTE* text, DWORD length, BOOL sjis)
{
    DWORD pos = 0;
    WORD code;
    for (ULONG i = 0; i < count && NextCharCode(text, length, &pos, sjis, &code); ++i) {
        if (SetFontCharCode(pdev->fontCache, fontId, code, FALSE) == kCodeAbsent &&
            DownloadCharBitmap(pdev, fontId, font, &glyphs[i], code) == kGlyphFailed)
            return FALSE;
    }
    return TRUE;
}

LONG DownloadCharBitmap(PDEV* pdev, LONG fontId, FONTOBJ* font, const GLYPHPOS* glyph, WORD code)
{
    if (pdev->flags & PDEVF_FAILED)
        return kGlyphFailed;
    HGLYPH hg = glyph->hg;
    GLYPHDATA* gd = nullptr;
    // A glyph the engine cannot give would go out as a code the printer has no glyph for.
    if (!FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)) || !gd || !gd->gdf.pgb)
        return kGlyphFailed;
    const GLYPHBITS* gb = gd->gdf.pgb;
    LONG w = gb->sizlBitmap.cx, h = gb->sizlBitmap.cy;
    if (w <= 0 || h <= 0)
        return kGlyphSkipped;
    // Everything the glyph needs is had before its header goes out; the code is recorded only
    // for a glyph sent whole.
    GLYPHOUT g;
    if (!PrepareGlyph(pdev, TRUE, gb->aj, w, h, &g))
        return kGlyphFailed;
    const BOOL sent = HXL_setbitmapfont(pdev, fontId, code, w, h, gb->ptlOrigin.x, -gb->ptlOrigin.y,
                                        WholePixels(gd->ptqD.x.QuadPart), WholePixels(gd->ptqD.y.QuadPart)) &&
                      SendGlyphData(pdev, g, FALSE);
    ReleaseGlyph(pdev, &g);
    if (!sent)
        return kGlyphFailed;
    SetFontCharCode(pdev->fontCache, fontId, code, TRUE);
    return kGlyphSent;
}
