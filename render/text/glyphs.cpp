// A run of glyphs: its text bytes, the font it is printed with, and its positions.
#include <cstring>

#include "render/font/fontcache.h"
#include "render/hxl/hxl.h"
#include "render/text/text.h"

namespace {

constexpr UINT kLatinCodePage = 1252;

// Engine buffers freed on every way out.
struct EngBuffer {
    void* p = nullptr;
    explicit EngBuffer(size_t bytes) : p(EngAllocMem(FL_ZERO_MEMORY, ULONG(bytes), kMemTag)) {}
    ~EngBuffer() { EngFreeMem(p); }
    EngBuffer(const EngBuffer&) = delete;
    EngBuffer& operator=(const EngBuffer&) = delete;
};

// The run's text as bytes of its code page. -1 when a character has no byte form there
// (the conversion's stand-in would make different characters share one code).
INT TextBytes(LPCWSTR text, ULONG count, BOOL sjis, BYTE* out)
{
    USHORT oem = 0, ansi = 0;
    EngGetCurrentCodePage(&oem, &ansi);
    const UINT cp = sjis ? ansi : kLatinCodePage;
    const INT wideBytes = INT(count * sizeof(WCHAR));
    const INT n = EngWideCharToMultiByte(cp, const_cast<LPWSTR>(text), wideBytes, reinterpret_cast<LPSTR>(out),
                                         INT(sjis ? 2 * count : count));
    if (n <= 0)
        return -1;
    EngBuffer back(size_t(count) * sizeof(WCHAR));
    if (!back.p)
        return -1;
    const INT m = EngMultiByteToWideChar(cp, static_cast<LPWSTR>(back.p), wideBytes, reinterpret_cast<LPSTR>(out), n);
    if (m != wideBytes || std::memcmp(back.p, text, size_t(wideBytes)) != 0)
        return -1;
    return n;
}

// The bitmap font of the run: its id when the cache can take the run's new glyphs, else -1.
LONG BitmapFontFor(PDEV* pdev, FONTOBJ* font, const BYTE* bytes, DWORD length, BOOL sjis, LONG* newGlyphs)
{
    DWORD keyLength = 0;
    BYTE* key = CreateFontData(pdev, font, &keyLength);
    if (!key)
        return -1;
    const LONG id = GetFontID(pdev->fontCache, key, keyLength);
    EngFreeMem(key);
    *newGlyphs = DownFontOutNum(pdev->fontCache, id, bytes, length, sjis);
    return id < 0 || *newGlyphs < 0 ? -1 : id;
}

// xyshow positions: per glyph the step to the next one, (0, 0) for a trail byte, and two
// (0, 0) at the end.
void FillPositions(ULONG count, const GLYPHPOS* glyphs, const BYTE* bytes, DWORD length, BOOL sjis, POINTL* out)
{
    DWORD k = 0, pos = 0;
    for (ULONG i = 0; i + 1 < count; ++i) {
        const DWORD at = pos;
        WORD code;
        if (!NextCharCode(bytes, length, &pos, sjis, &code))
            break;
        out[k++] = {glyphs[i + 1].ptl.x - glyphs[i].ptl.x, glyphs[i + 1].ptl.y - glyphs[i].ptl.y};
        if (pos - at == 2)
            out[k++] = {0, 0};
    }
    out[k++] = {0, 0};
    out[k++] = {0, 0};
}

}  // namespace

BOOL DrawGlyphs(PDEV* pdev, ULONG count, const GLYPHPOS* glyphs, FONTOBJ* font, STROBJ* str, const TEXTSTATE* state,
                LPCWSTR text)
{
    if (count == 0)
        return TRUE;
    if (!glyphs)
        return FALSE;
    const bool positioned = count >= 2 && !(state->placement & SO_FLAG_DEFAULT_PLACEMENT);
    EngBuffer bytes(4 * size_t(count));
    if (!bytes.p)
        return FALSE;
    BYTE* b = static_cast<BYTE*>(bytes.p);
    const INT length = text ? TextBytes(text, count, state->sjis, b) : -1;

    LONG fontId = -1, newGlyphs = 0;
    bool images = length < 0;
    if (!images && !state->useDeviceFont) {
        fontId = BitmapFontFor(pdev, font, b, DWORD(length), state->sjis, &newGlyphs);
        images = fontId < 0;
    }
    if (!HXL_setrop2(pdev, R2_COPYPEN))
        return FALSE;
    if (images)
        return DrawGDIGlyphs(pdev, font, count, glyphs);

    if (state->useDeviceFont) {
        if (!SelectFontCode(pdev, font, str, state))
            return FALSE;
    } else {
        if (newGlyphs > 0 && !DownloadCharData(pdev, fontId, font, count, glyphs, b, DWORD(length), state->sjis))
            return FALSE;
        if (!HXL_findbitmapfont(pdev, fontId, state->sjis ? 0 : 1))
            return FALSE;
    }
    if (!HXL_moveto(pdev, glyphs[0].ptl.x, glyphs[0].ptl.y, nullptr))
        return FALSE;
    // Shift-JIS text keeps its characters whole across chunks whatever the font.
    const BOOL dbcs = state->cjk || state->sjis;
    if (!positioned)
        return HXL_show(pdev, b, DWORD(length), dbcs, nullptr);
    EngBuffer positions(3 * size_t(count) * sizeof(POINTL));
    if (!positions.p)
        return FALSE;
    auto* p = static_cast<POINTL*>(positions.p);
    FillPositions(count, glyphs, b, DWORD(length), state->sjis, p);
    return HXL_xyshow(pdev, p, b, DWORD(length), dbcs);
}

BOOL DrawGDIGlyphs(PDEV* pdev, FONTOBJ* font, ULONG count, const GLYPHPOS* glyphs)
{
    for (ULONG i = 0; i < count; ++i) {
        if (glyphs[i].hg == HGLYPH(-1))
            return FALSE;
        if (!DrawCharBitmap(pdev, font, &glyphs[i]))
            return FALSE;
    }
    return TRUE;
}

BOOL DrawCharBitmap(PDEV* pdev, FONTOBJ* font, const GLYPHPOS* glyph)
{
    const GLYPHBITS* gb = glyph->pgdf ? glyph->pgdf->pgb : nullptr;
    if (!gb) {
        HGLYPH hg = glyph->hg;
        GLYPHDATA* gd = nullptr;
        if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)) && gd)
            gb = gd->gdf.pgb;
    }
    if (!gb)
        return FALSE;  // the engine cannot give the glyph: the text would go without it
    LONG w = gb->sizlBitmap.cx, h = gb->sizlBitmap.cy;
    const LONG left = glyph->ptl.x + gb->ptlOrigin.x, top = glyph->ptl.y + gb->ptlOrigin.y;
    const RECTL box{left, top, left + w, top + h};
    POINTL corner;
    if (!HXL_ConvertRect(pdev, &box, &corner) || !HXL_moveto(pdev, corner.x, corner.y, nullptr))
        return FALSE;
    if (w <= 0 || h <= 0)
        return TRUE;
    GLYPHOUT g;
    if (!PrepareGlyph(pdev, FALSE, gb->aj, w, h, &g))
        return FALSE;
    const BOOL sent = HXL_imagemask(pdev, w, h, 1, w, h) && SendGlyphData(pdev, g, TRUE);
    ReleaseGlyph(pdev, &g);
    return sent;
}
