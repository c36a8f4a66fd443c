// The engine's drawing objects as the engine builds them for one drawing call, and the log
// of the drawing calls the engine received on device surfaces. gdihost builds its DDI objects
// with these; tests build objects for a driver the same way.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "win/eng.h"

struct GLYPHMETRICS;

namespace hxt::eng {

// A palette: PAL_INDEXED with its entries (0x00BBGGRR), PAL_RGB (index 0x00BBGGRR), PAL_BGR
// (index 0x00RRGGBB) or PAL_BITFIELDS with red, green and blue masks.
struct PaletteDesc {
    ULONG mode = PAL_RGB;
    std::vector<ULONG> colors;
    ULONG masks[3] = {0x7C00, 0x03E0, 0x001F};
};

PaletteDesc IndexedPalette(std::vector<ULONG> colors);
PaletteDesc RgbPalette();       // PAL_RGB
PaletteDesc BgrPalette();       // PAL_BGR: the colour order of 24- and 32-bit bitmaps
PaletteDesc Bitfields555();     // 16-bit bitmaps
// The palette of an engine palette handle (PAL_RGB for an unknown one).
PaletteDesc PaletteOf(HPALETTE palette);
// Colour (0x00BBGGRR) <-> index in a palette; indexed palettes take the nearest entry.
ULONG IndexOfColor(const PaletteDesc& palette, ULONG color);
ULONG ColorOfIndex(const PaletteDesc& palette, ULONG index);

// Clip objects. The region is a list of rectangles (any overlap) intersected with the
// target's bounds; the complexity follows: DC_TRIVIAL when one rectangle holds all of
// drawBounds, DC_RECT for one rectangle, DC_COMPLEX for more. Enumeration batches and paths
// come from CLIPOBJ_cEnumStart, CLIPOBJ_bEnum and CLIPOBJ_ppoGetPath.
CLIPOBJ* MakeClip(const std::vector<RECTL>& region, const RECTL& target, const RECTL& drawBounds);
// The rectangles of a region clipped by a path's inside (alternate or winding fill).
std::vector<RECTL> RegionOfPath(PATHOBJ* path, bool winding, const RECTL& limit);
// Normalises a list of rectangles into non-overlapping ones, top to bottom, left to right.
std::vector<RECTL> UnionOfRects(const std::vector<RECTL>& rects);
std::vector<RECTL> IntersectRegion(const std::vector<RECTL>& a, const std::vector<RECTL>& b);
void FreeClip(CLIPOBJ* clip);

// Colour translation from a source palette to a destination palette.
XLATEOBJ* MakeXlate(const PaletteDesc& source, const PaletteDesc& target);
void FreeXlate(XLATEOBJ* xlate);

// Brushes. A solid brush holds a colour index of the target. A pattern brush holds a pattern
// surface with its translation to the target; the engine draws with its own copy and, on
// BRUSHOBJ_pvGetRbrush, asks the driver's DrvRealizeBrush (when given) for its realization.
// The pattern and translation stay owned by the caller until FreeBrush.
BRUSHOBJ* MakeSolidBrush(ULONG color);
BRUSHOBJ* MakePatternBrush(SURFOBJ* pattern, XLATEOBJ* xlate, ULONG hatch, SURFOBJ* target,
                           PFN_DrvRealizeBrush realize);
// The 8 x 8 one-bit surface of a standard hatch (HS_*): lines are 1-bits. Delete it with
// EngDeleteSurface.
HSURF MakeHatchSurface(ULONG hatch);
void FreeBrush(BRUSHOBJ* brush);

// The driver's DrvCopyBits for a device: EngStretchBlt in HALFTONE mode onto the driver's
// device surface halftones the source to eight colours (a 4-bit bitmap whose palette entries
// are 0x00 or 0xFF in each colour byte) and delivers it there, as the engine does.
void SetDriverCopyBits(HDEV hdev, PFN_DrvCopyBits copyBits);
// The driver's DrvBitBlt for a device: drawing handed back on its device surface is broken
// down into solid rectangles drawn through it, as the engine does.
void SetDriverBitBlt(HDEV hdev, PFN_DrvBitBlt bitBlt);

XFORMOBJ* MakeXform(const XFORML& xform);
void FreeXform(XFORMOBJ* xform);

// Fonts by face name (fontconfig finds the file; a missing face falls back to a default),
// em height in pixels and escapement in tenths of a degree. NULL when no font file opens.
FONTOBJ* MakeFont(const std::string& face, LONG emHeight, LONG angle, bool bold, bool italic);
void FreeFont(FONTOBJ* font);
// The background box (rclBkGround) that MakeString gives text in that font, without making
// a font object; FALSE where MakeFont would fail.
BOOL TextBounds(const std::string& face, LONG emHeight, LONG angle, bool bold, bool italic, const std::u16string& text,
                POINTL origin, const std::vector<LONG>& advances, RECTL* box, bool glyphIndices = false);
// A string object: the glyphs of text in the font, the first reference point at origin and
// each next one an advance further along the baseline (the font's own advances, or the given
// ones in pixels, which clear SO_FLAG_DEFAULT_PLACEMENT). Glyph positions are carried in pgp
// when `positions` is set, else only by enumeration, at most `batch` glyphs at a time. With
// `glyphIndices` each unit of text is a glyph index of the font, and the string carries no
// characters (pwszOrg is NULL).
STROBJ* MakeString(FONTOBJ* font, const std::u16string& text, POINTL origin, bool positions = false,
                   ULONG batch = 32, const std::vector<LONG>& advances = {}, bool glyphIndices = false);
void FreeString(STROBJ* str);

// Fonts a process adds from memory (AddFontMemResourceEx): a copy of the font file, found by
// MakeFont by its family name (any case) before fontconfig's fonts, for this process alone and
// until removed; faces open on it keep its bytes until they close. NULL when FreeType cannot
// read it or it has no family name.
HANDLE AddPrivateFont(const void* data, size_t size, DWORD* faces);
BOOL RemovePrivateFont(HANDLE font);
// The family name a private font is known by; empty for a handle that is not one.
std::string PrivateFontFamily(HANDLE font);
bool IsPrivateFace(const std::string& face);
// The file of the private font MakeFont takes for the face (the nearest in weight and slant),
// or null when the face is no private font.
std::shared_ptr<const std::vector<BYTE>> PrivateFontFile(const std::string& face, bool bold, bool italic);
// The glyph index of each UTF-16 unit of text in the face (0, or 0xFFFF with markMissing, for
// a character it lacks); FALSE when no font file opens.
BOOL GlyphIndices(const std::string& face, bool bold, bool italic, const std::u16string& text, std::vector<WORD>* out,
                  bool markMissing);

// Whether the engine draws one glyph (a character, or a glyph index) of the face at that size
// and escapement, with its metrics as GetGlyphOutline gives them; FALSE when no font file
// opens or the glyph cannot be loaded or rendered (ERROR_INVALID_DATA).
BOOL GlyphDrawn(const std::string& face, LONG emHeight, LONG angle, bool bold, bool italic, UINT glyph,
                bool glyphIndex, GLYPHMETRICS* metrics);

}  // namespace hxt::eng

namespace hxt::test {

// One drawing call the engine received on a device surface (not an engine bitmap).
struct EngDrawCall {
    std::string function;   // "EngBitBlt", "EngStrokePath", ...
    RECTL bounds{};         // target rectangle, path bounds or text box, in pixels
    ULONG rop4 = 0;         // blits
    MIX mix = 0;            // paths and text
    ULONG color = 0xFFFFFFFF;  // the brush's solid colour (stroke brush for paths)
    ULONG clip = DC_TRIVIAL;   // the clip's complexity
    ULONG mode = 0;            // stretch mode; fill options
    ULONG count = 0;           // path records or glyphs
    FLONG lineFlags = 0;       // LINEATTRS fl of strokes
};

std::vector<EngDrawCall> EngDrawLog();
void ClearEngDrawLog();

// An engine device without a driver image, for surfaces a test associates by hand.
HDEV CreateEngineDevice();
void DestroyEngineDevice(HDEV hdev);

}  // namespace hxt::test
