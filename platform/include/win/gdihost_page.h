// A page description for gdihost: a list of drawing operations in device pixels, and its
// playback onto a surface the way the graphics engine would draw it.
//
// Colours are COLORREF values 0x00BBGGRR. Rectangles exclude their right and bottom edges.
// Playback (gdihost.h: PlayPage, PlayPageBand) offsets everything by the band origin and
// clips it to the band. On an engine bitmap (raster mode) the engine draws every operation
// itself; on the driver's device surface (vector mode) each operation becomes the DDI call the
// engine would make (DrvBitBlt, DrvCopyBits, DrvStretchBlt, DrvFillPath, DrvStrokePath,
// DrvStrokeAndFillPath, DrvTextOut) when the surface hooks it, and the engine's own
// Eng* fallback runs when it does not or when the driver returns FALSE.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "win/eng.h"

namespace hxt::gdihost {

using COLORREF = DWORD;
constexpr COLORREF Rgb(BYTE r, BYTE g, BYTE b) { return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16); }

// A bitmap as an application hands it over: BMF_1BPP .. BMF_32BPP. Rows hold `stride` bytes
// (0: the DWORD-aligned minimum), top-down or bottom-up. 1, 4 and 8 bits per pixel index
// `palette` (COLORREF entries); 16 bits are 5-5-5 and 24/32 bits are blue, green, red in
// memory order, as in a device-independent bitmap.
struct PageBitmap {
    ULONG format = BMF_24BPP;
    LONG width = 0;
    LONG height = 0;
    LONG stride = 0;
    bool topDown = true;
    std::vector<BYTE> bits;
    std::vector<COLORREF> palette;
};

// A bitmap with zeroed bits of the right size (stride computed).
PageBitmap MakeBitmap(ULONG format, LONG width, LONG height, std::vector<COLORREF> palette = {});
// Sets or reads one pixel's value (an index, or 0x00RRGGBB for 16/24/32 bits as stored).
void SetPixel(PageBitmap& bitmap, LONG x, LONG y, ULONG value);
ULONG GetPixel(const PageBitmap& bitmap, LONG x, LONG y);

enum class BrushKind { Null, Solid, Hatch, Pattern };

struct PageBrush {
    BrushKind kind = BrushKind::Solid;
    COLORREF color = 0;            // solid colour; hatch lines; 0-bits of a 1-bit pattern
    COLORREF back = 0xFFFFFF;      // between hatch lines; 1-bits of a 1-bit pattern
    ULONG hatch = HS_HORIZONTAL;   // HS_*
    bool transparent = false;      // hatch: leave the background as it is
    std::shared_ptr<const PageBitmap> pattern;
    POINTL origin{0, 0};           // brush origin on the page
};

PageBrush SolidBrush(COLORREF color);
PageBrush HatchBrush(ULONG hatch, COLORREF color, COLORREF back = 0xFFFFFF, bool transparent = false);
PageBrush PatternBrush(PageBitmap pattern, COLORREF fore = 0, COLORREF back = 0xFFFFFF);

enum class PenStyle { Solid, Dash, Dot, DashDot, DashDotDot, Custom };

struct PagePen {
    LONG width = 0;                // pixels; 0 is a cosmetic one-pixel line
    COLORREF color = 0;
    ULONG join = JOIN_ROUND;       // JOIN_*
    ULONG cap = ENDCAP_ROUND;      // ENDCAP_*
    FLOATL miterLimit = 10.0f;
    PenStyle style = PenStyle::Solid;
    std::vector<LONG> dashes;      // Custom: on, off, on, ... in pixels
};

PagePen Pen(LONG width, COLORREF color, PenStyle style = PenStyle::Solid);

// A path in pixels: figures of lines and cubic Bezier curves.
struct PathStep {
    enum Kind { Move, Line, Bezier, Close } kind = Move;
    POINTL p[3]{};  // Move, Line: p[0]; Bezier: two control points and the end point
};

struct PagePath {
    std::vector<PathStep> steps;
    PagePath& MoveTo(LONG x, LONG y);
    PagePath& LineTo(LONG x, LONG y);
    PagePath& BezierTo(POINTL c1, POINTL c2, POINTL end);
    PagePath& Close();
};

PagePath PolygonPath(const std::vector<POINTL>& points);  // one closed figure
PagePath RectPath(const RECTL& rect);
PagePath EllipsePath(const RECTL& box);                   // four Bezier quarters

enum class OpKind {
    FillRect,   // rect with brush and rop3 (a blit without source)
    Path,       // path filled with brush and/or stroked with pen
    Bitmap,     // bitmap's srcRect to dstRect: copy when sizes match, else stretch
    Text,       // text at origin
    ClipRects,  // clip to the union of rects (empty list: clip everything away)
    ClipPath,   // clip to the inside of path (alternate fill, or winding): in place of the clip in
                // force, or intersected with it
    ClipReset,  // no clip
};

struct PageOp {
    OpKind kind = OpKind::FillRect;
    RECTL rect{};                      // FillRect
    PagePath path;                     // Path, ClipPath
    bool fill = false;                 // Path: fill with brush
    bool stroke = false;               // Path: stroke with pen
    bool winding = false;              // Path, ClipPath: winding fill instead of alternate
    bool intersect = false;            // ClipPath: intersected with the clip in force
    PageBrush brush;                   // FillRect, Path fill; Bitmap: pattern of a rop3 using one
    PagePen pen;                       // Path stroke
    ULONG rop3 = 0xF0;                 // FillRect, Bitmap (0xCC by default there)
    ULONG rop2 = R2_COPYPEN;           // Path fill and stroke mix
    std::shared_ptr<const PageBitmap> bitmap;  // Bitmap
    RECTL srcRect{};                   // Bitmap: part of the bitmap (empty: all of it)
    RECTL dstRect{};                   // Bitmap
    ULONG stretchMode = HALFTONE;      // Bitmap stretches: HALFTONE or COLORONCOLOR
    std::shared_ptr<const PageBitmap> mask;  // Bitmap: 1-bit mask over the source part; 0 keeps the page
    std::u16string text;               // Text
    bool glyphIndices = false;         // Text: text holds the font's glyph indices, not characters
    std::string fontName;              // Text: face name, e.g. "DejaVu Sans"
    LONG fontSize = 0;                 // Text: em height in pixels
    LONG angle = 0;                    // Text: escapement in tenths of a degree, counter-clockwise
    bool bold = false, italic = false;
    POINTL origin{};                   // Text: reference point of the first glyph (baseline)
    std::vector<LONG> advances;        // Text: pixels from each glyph to the next (empty: the font's)
    COLORREF textColor = 0;
    bool opaque = false;               // Text: fill the text box with back first
    COLORREF back = 0xFFFFFF;
    std::vector<RECTL> clipRects;      // ClipRects
};

struct Page {
    SIZEL size{};  // page size in pixels
    std::vector<PageOp> ops;
};

PageOp FillRectOp(const RECTL& rect, PageBrush brush, ULONG rop3 = 0xF0);
PageOp FillPathOp(PagePath path, PageBrush brush, bool winding = false);
PageOp StrokePathOp(PagePath path, PagePen pen);
PageOp FillStrokePathOp(PagePath path, PageBrush brush, PagePen pen, bool winding = false);
PageOp BitmapOp(std::shared_ptr<const PageBitmap> bitmap, const RECTL& dst, ULONG rop3 = 0xCC,
                const RECTL& src = RECTL{});
PageOp TextOp(POINTL origin, std::u16string text, std::string fontName, LONG size, COLORREF color,
              LONG angle = 0);
PageOp ClipRectsOp(std::vector<RECTL> rects);
PageOp ClipPathOp(PagePath path);
PageOp ClipResetOp();

struct Device;

// Replays the page onto `target`, whose top-left pixel is the page point `origin`: every
// operation is moved by -origin and clipped to the target. With a device, the driver's table
// and the target's hooks decide which operations go to the driver (see the top of this file);
// without one the engine draws them all. FALSE when an operation could not be drawn (the rest
// of the page is still played).
BOOL PlayPage(const Page& page, SURFOBJ* target, POINTL origin, Device* device = nullptr);
// The same onto the device's surface, for the band whose origin DrvStartBanding or
// DrvNextBand returned.
BOOL PlayPageBand(Device* device, const Page& page, POINTL origin);

}  // namespace hxt::gdihost
