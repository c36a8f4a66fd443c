// Text output: one DrvTextOut run printed with a device font, a downloaded bitmap font or
// glyph images.
#pragma once

#include "render/pdev.h"
#include "win/eng_objects.h"

// What one DrvTextOut call decided about its run.
struct TEXTSTATE {
    FLONG placement;      // the string object's flAccel
    LPCWSTR deviceFont;   // NULL: no device font
    BOOL cjk;             // the device font name holds "-H" or "-V"
    BOOL sjis;            // the font's Windows character set is Shift-JIS
    BOOL useDeviceFont;
};

// The device font the substitution table names for the font's face, or NULL.
LPCWSTR SubstituteFontCode(PDEV* pdev, FONTOBJ* font);
// findfont with the device font, then its matrix.
BOOL SelectFontCode(PDEV* pdev, FONTOBJ* font, STROBJ* str, const TEXTSTATE* state);
// n glyphs with the UTF-16 characters they show (one per glyph).
BOOL DrawGlyphs(PDEV* pdev, ULONG count, const GLYPHPOS* glyphs, FONTOBJ* font, STROBJ* str, const TEXTSTATE* state,
                LPCWSTR text);
// Each glyph as an imagemask.
BOOL DrawGDIGlyphs(PDEV* pdev, FONTOBJ* font, ULONG count, const GLYPHPOS* glyphs);
BOOL DrawCharBitmap(PDEV* pdev, FONTOBJ* font, const GLYPHPOS* glyph);
