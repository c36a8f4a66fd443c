// The recording entry points of the 16-bit driver: every drawing call becomes a bracket of
// FORMCOMMENT records around its state and drawing records.
#include <cstring>

#include "overlay/container/formcomment.h"
#include "overlay/ovlform/ovlform.h"
#include "overlay/ovlform/recordstate.h"
#include "win/kernel.h"

namespace {

enum class Shape {
    Bezier, Arc, Scan, ScanBlocks, Rectangle, Ellipse, Polyline, Polygon, PolyPolygon,
    Pie, Chord, RoundRect, Begin, End,
};

struct OutputStyle {
    LONG style;
    BYTE comment;
    Shape shape;
    LONG points;  // points the shape needs at least
};

// Maps the driver's style numbers to the comment that opens the bracket, the shape that picks the
// records and the fewest points accepted. A points value of 0 makes Output skip both the count
// check and the null-points check. 20/22 and 0x4014/0x4016 differ only in the fill mode
// ShapeRecords sets.
constexpr OutputStyle kStyles[] = {
    {1, FORMCOMMENT_POLYBEZIER, Shape::Bezier, 1},
    {3, FORMCOMMENT_ARC, Shape::Arc, 4},
    {4, FORMCOMMENT_SCANLINES, Shape::Scan, 0},
    {5, FORMCOMMENT_SCANLINE_BLOCKS, Shape::ScanBlocks, 0},
    {6, FORMCOMMENT_RECTANGLE, Shape::Rectangle, 2},
    {7, FORMCOMMENT_ELLIPSE, Shape::Ellipse, 2},
    {18, FORMCOMMENT_POLYLINE, Shape::Polyline, 1},
    {20, FORMCOMMENT_POLYGON_WINDING, Shape::Polygon, 1},
    {22, FORMCOMMENT_POLYGON_ALTERNATE, Shape::Polygon, 1},
    {23, FORMCOMMENT_PIE, Shape::Pie, 4},
    {39, FORMCOMMENT_CHORD, Shape::Chord, 4},
    {55, FORMCOMMENT_CIRCLE, Shape::Ellipse, 2},
    {72, FORMCOMMENT_ROUNDRECT, Shape::RoundRect, 3},
    {80, FORMCOMMENT_BEGIN_SCANLINES, Shape::Begin, 0},
    {81, FORMCOMMENT_END_SCANLINES, Shape::End, 0},
    {0x4014, FORMCOMMENT_POLYPOLYGON_WINDING, Shape::PolyPolygon, 0},
    {0x4016, FORMCOMMENT_POLYPOLYGON_ALTERNATE, Shape::PolyPolygon, 0},
};

// Advance given to every character of Form_ExtTextOut when the driver passes no width array.
constexpr LONG kDefaultAdvance = 48;
// With TA_UPDATECP the text is drawn at the current position set by the MOVETOEX before it, and
// that position moves on past the text.
constexpr DWORD kTextAlign = TA_BASELINE | TA_UPDATECP;

// Linear search that returns the first row with the style. An unknown style gives nullptr, which
// Form_Output returns as -1.
const OutputStyle* FindStyle(LONG style)
{
    for (const OutputStyle& s : kStyles)
        if (s.style == style)
            return &s;
    return nullptr;
}

// Points are packed 4 bytes apiece, so point 3 is read from bytes 12 to 15. The memcpy does not
// depend on how the driver's buffer is aligned.
POINT16 Point16At(const void* points, size_t i)
{
    POINT16 p;
    std::memcpy(&p, static_cast<const BYTE*>(points) + 4 * i, sizeof p);
    return p;
}

// Widens the signed 16-bit point to LONG, so an x of -1 stays -1.
POINTL PointAt(const void* points, size_t i)
{
    POINT16 p = Point16At(points, i);
    return {p.x, p.y};
}

// Point 0 is taken as left/top and point 1 as right/bottom, as given and with no reordering.
RECTL BoxOf(const POINTL* p) { return {p[0].x, p[0].y, p[1].x, p[1].y}; }

// Scan lines: the first point's y is the line's y, each later point one segment (x1 in x,
// x2 in y). 1 when a segment was recorded.
LONG ScanLines(OVLFORM* f, const void* points, LONG count, const PEN16* pen, const BRUSH16* brush,
               const DRAWMODE16* drawMode)
{
    // The draw mode is recorded before the count check, so even a call that draws nothing can
    // change it.
    DrawModeState(f, drawMode);
    // A single point carries only the y, so it has no segment; 0 is returned.
    if (count < 2 || !points)
        return 0;
    LONG y = Point16At(points, 0).y;
    // The brush takes priority. The pen is set to null so that the rectangles get no outline.
    if (brush) {
        PenState(f, nullptr);
        BrushState(f, brush, drawMode);
        for (LONG i = 1; i < count; ++i) {
            POINT16 s = Point16At(points, size_t(i));
            // Each segment becomes a rectangle 2 units tall. For y 5 and point (10, 30) the
            // rectangle is {10, 5, 30, 7}.
            EmrBox(&f->emf, EMR_RECTANGLE, {s.x, y, s.y, y + 2});
        }
    } else if (pen) {
        // With only a pen, each segment is a move to x1 and a line to x2 along y.
        PenState(f, pen);
        for (LONG i = 1; i < count; ++i) {
            POINT16 s = Point16At(points, size_t(i));
            EmrPoint(&f->emf, EMR_MOVETOEX, s.x, y);
            EmrPoint(&f->emf, EMR_LINETO, s.y, y);
        }
    }
    // Also returned when neither pen nor brush is given, although only the draw mode was recorded.
    return 1;
}

// Blocks of scan lines: a 16-bit count n, n / 2 + 1 points as for one scan line, the next
// block 2 × n + 8 bytes further on.
void ScanBlocks(OVLFORM* f, const void* blocks, LONG count, const PEN16* pen, const BRUSH16* brush,
                const DRAWMODE16* drawMode)
{
    const BYTE* at = static_cast<const BYTE*>(blocks);
    for (LONG i = 0; at && i < count; ++i) {
        WORD n;
        std::memcpy(&n, at, sizeof n);
        // For a count of 6 this reads 4 points: the y point and three segments. The result of
        // ScanLines is ignored.
        ScanLines(f, at + 2, n / 2 + 1, pen, brush, drawMode);
        // For a count of 6 the next block starts 20 bytes further on.
        at += 2 * size_t(n) + 8;
    }
}

// A list of polygons: count 16-bit point counts, then the 16-bit points of every polygon.
void PolyPolygon(OVLFORM* f, const void* list, LONG count)
{
    if (!list || count <= 0)
        return;
    const BYTE* at = static_cast<const BYTE*>(list);
    // The 16-bit counts are summed in 64 bits so that the total cannot wrap.
    ULONGLONG total = 0;
    for (LONG i = 0; i < count; ++i) {
        WORD n;
        std::memcpy(&n, at + 2 * size_t(i), sizeof n);
        total += n;
    }
    // Uses 4 bytes for each DWORD count and 8 for each POINTL. Two polygons of 3 and 4 points need
    // 8 + 56 = 64 bytes.
    ULONGLONG bytes = 4ull * ULONGLONG(count) + 8 * total;
    // A block larger than one EMF record may hold is not allocated, so the polygons are dropped
    // the same way as when the allocation fails.
    auto* block = bytes <= kEmfMaxRecord ? static_cast<BYTE*>(GlobalAlloc(GPTR, SIZE_T(bytes))) : nullptr;
    if (!block)
        return;  // the polygons are dropped
    auto* counts = reinterpret_cast<DWORD*>(block);
    // The POINTL array starts right after the count array inside the same block.
    auto* points = reinterpret_cast<POINTL*>(block + 4 * size_t(count));
    for (LONG i = 0; i < count; ++i) {
        WORD n;
        std::memcpy(&n, at + 2 * size_t(i), sizeof n);
        counts[i] = n;
    }
    // The points follow the count words. With two polygons they start at byte 4.
    const BYTE* first = at + 2 * size_t(count);
    for (ULONGLONG i = 0; i < total; ++i)
        points[i] = PointAt(first, size_t(i));
    EmrPolyPolygon(&f->emf, counts, DWORD(count), points);
    // The block is freed only after the record has been written from it.
    GlobalFree(block);
}

// The records of a shape after its comments; the shape's result.
LONG ShapeRecords(OVLFORM* f, const OutputStyle& s, LONG count, const void* points, const PEN16* pen,
                  const BRUSH16* brush, const DRAWMODE16* drawMode)
{
    EMFWRITER* w = &f->emf;
    // Zeroed so that shapes reading fewer than four points see zeros in the rest of the array.
    POINTL p[4] = {};
    // At most four points are converted. Styles whose points value is 0 convert none here.
    for (LONG i = 0; i < s.points && i < 4; ++i)
        p[i] = PointAt(points, size_t(i));
    switch (s.shape) {
    case Shape::Bezier:
    case Shape::Polyline:
        PenState(f, pen);
        DrawModeState(f, drawMode);
        // Beziers and polylines are written straight from the driver's 16-bit points, with pen and
        // draw mode but no brush.
        EmrPoly16(w, s.shape == Shape::Bezier ? EMR_POLYBEZIER16 : EMR_POLYLINE16, static_cast<const POINT16*>(points),
                  DWORD(count));
        return 1;
    case Shape::Arc:
        PenState(f, pen);
        BrushState(f, brush, drawMode);
        // The arc's direction is set before the arc itself. Points 2 and 3 are its start and end.
        EmrValue(w, EMR_SETARCDIRECTION, AD_COUNTERCLOCKWISE);
        EmrArc(w, EMR_ARC, BoxOf(p), p[2], p[3]);
        return 1;
    case Shape::Scan: return ScanLines(f, points, count, pen, brush, drawMode);
    // Returns 1 whatever the blocks recorded.
    case Shape::ScanBlocks: ScanBlocks(f, points, count, pen, brush, drawMode); return 1;
    case Shape::Polygon:
    case Shape::PolyPolygon:
        BrushState(f, brush, drawMode);
        PenState(f, pen);
        DrawModeState(f, drawMode);
        // Styles 20 and 0x4014 fill with winding and the other polygon styles with alternate.
        EmrValue(w, EMR_SETPOLYFILLMODE, s.style == 20 || s.style == 0x4014 ? WINDING : ALTERNATE);
        if (s.shape == Shape::Polygon)
            EmrPoly16(w, EMR_POLYGON16, static_cast<const POINT16*>(points), DWORD(count));
        else
            PolyPolygon(f, points, count);
        return 1;
    // End-of-scan records nothing between its two comments.
    case Shape::End: return 1;
    default: break;
    }
    // Closed shapes: pen, brush, draw mode, then the shape.
    PenState(f, pen);
    BrushState(f, brush, drawMode);
    DrawModeState(f, drawMode);
    switch (s.shape) {
    case Shape::Rectangle: EmrBox(w, EMR_RECTANGLE, BoxOf(p)); break;
    case Shape::Ellipse: EmrBox(w, EMR_ELLIPSE, BoxOf(p)); break;
    case Shape::Pie: EmrArc(w, EMR_PIE, BoxOf(p), p[2], p[3]); break;
    case Shape::Chord: EmrArc(w, EMR_CHORD, BoxOf(p), p[2], p[3]); break;
    // For a round rectangle, point 2 holds the corner ellipse's width and height.
    case Shape::RoundRect: EmrRoundRect(w, BoxOf(p), p[2].x, p[2].y); break;
    default: break;  // begin scan lines: the state only
    }
    return 1;
}

LONG Output(OVLFORM* f, const OutputStyle& s, LONG count, const void* points, const PEN16* pen,
            const BRUSH16* brush, const DRAWMODE16* drawMode, const RECT16* clip)
{
    // Checked before any record is written, so a refused call leaves no bracket behind.
    if (s.points && (count < s.points || !points))
        return 0;  // too few points to draw the shape: nothing recorded
    // Every comment is written before any state record. The state calls update the cache, so a
    // comment written after them would see no change and be lost.
    EmrFormComment(&f->emf, s.comment);
    // The end-of-scan bracket carries no state comments and no clip.
    if (s.shape != Shape::End) {
        PenComment(f, pen);
        // Bezier, scan-line and polyline styles carry no brush comment.
        if (s.style != 1 && s.style != 4 && s.style != 18)
            BrushComment(f, brush);
        DrawModeComment(f, drawMode);
        // Begin-of-scan writes its comments but no clip record.
        if (s.shape != Shape::Begin)
            ClipState(f, clip);
    }
    // Once the opening comment is written, the bracket is always closed, whatever the shape's
    // result.
    LONG result = ShapeRecords(f, s, count, points, pen, brush, drawMode);
    EmrFormComment(&f->emf, FORMCOMMENT_END);
    return result;
}

}  // namespace

// Writes the same bracket as style 6, with a null pen, and fills the box with the brush.
void RecordRectangle(OVLFORM* f, const RECTL& box, const BRUSH16* brush, const DRAWMODE16* drawMode,
                     const RECT16* clip)
{
    EmrFormComment(&f->emf, FORMCOMMENT_RECTANGLE);
    // The comments must precede the state calls, for the cache reason given in Output.
    PenComment(f, nullptr);
    BrushComment(f, brush);
    DrawModeComment(f, drawMode);
    ClipState(f, clip);
    PenState(f, nullptr);
    BrushState(f, brush, drawMode);
    DrawModeState(f, drawMode);
    EmrBox(&f->emf, EMR_RECTANGLE, box);
    EmrFormComment(&f->emf, FORMCOMMENT_END);
}

extern "C" {

// Returns 0 when the handle is not a form being created or there are too few points, -1 for an
// unknown style, and otherwise the shape's result.
LONG WINAPI Form_Output(HFORM h, LONG style, LONG count, const void* points, const PEN16* pen, const BRUSH16* brush,
                        const DRAWMODE16* drawMode, const RECT16* clip)
{
    OVLFORM* f = RecordingForm(h);
    if (!f)
        return 0;
    const OutputStyle* s = FindStyle(style);
    return s ? Output(f, *s, count, points, pen, brush, drawMode, clip) : -1;
}

LONG WINAPI Form_Pixel(HFORM h, LONG x, LONG y, DWORD color, const DRAWMODE16* drawMode)
{
    OVLFORM* f = RecordingForm(h);
    if (!f)
        return 0;
    EmrFormComment(&f->emf, FORMCOMMENT_PIXEL);
    DrawModeComment(f, drawMode);
    DrawModeState(f, drawMode);
    // The pixel is recorded with the clip reset rather than under the clip of the previous call.
    ClipReset(f);
    EmrSetPixelV(&f->emf, x, y, color);
    EmrFormComment(&f->emf, FORMCOMMENT_END);
    return 1;
}

LONG WINAPI Form_ExtTextOut(HFORM h, LONG x, LONG y, const RECT16* clip, const char* string, LONG count,
                            const void* font, const DRAWMODE16* drawMode, const void* textTransform,
                            const int16_t* charWidths, const RECT16* opaque, DWORD options)
{
    OVLFORM* f = RecordingForm(h);
    // An empty or null string records nothing, not even a bracket.
    if (!f || count <= 0 || !string)
        return 0;
    // Allocated before the bracket opens. If the allocation fails, the bracket and its state are
    // still written, with no text inside.
    auto* advances = static_cast<LONG*>(GlobalAlloc(GPTR, sizeof(LONG) * SIZE_T(count)));
    EmrFormComment(&f->emf, FORMCOMMENT_EXTTEXTOUT);
    DrawModeComment(f, drawMode);
    FontComment(f, font);
    ClipState(f, clip);
    DrawModeState(f, drawMode);
    // The draw mode's physical text colour replaces the text colour record that DrawModeState may
    // have written from the colour value.
    if (drawMode) {
        DRAWMODE16 d;
        std::memcpy(&d, drawMode, sizeof d);
        EmrValue(&f->emf, EMR_SETTEXTCOLOR, d.textColorPhysical);
    }
    EmrValue(&f->emf, EMR_SETTEXTALIGN, kTextAlign);
    // The text is placed through the current position, which earlier text has moved on.
    EmrPoint(&f->emf, EMR_MOVETOEX, x, y);
    if (advances) {
        for (LONG i = 0; i < count; ++i) {
            // Each character advances by its width from the driver's 16-bit array, widened to
            // LONG, or else by 48.
            int16_t width = kDefaultAdvance;
            if (charWidths)
                std::memcpy(&width, charWidths + i, sizeof width);
            advances[i] = width;
        }
        RECTL box{};
        // The opaque rectangle is copied only when given; otherwise the box passed on stays all
        // zero.
        if (opaque) {
            RECT16 r;
            std::memcpy(&r, opaque, sizeof r);
            box = {r.left, r.top, r.right, r.bottom};
        }
        EmrExtTextOutA(&f->emf, x, y, options, box, string, DWORD(count), advances);
        GlobalFree(advances);
    }  // else no memory for the advances: the text is dropped
    EmrFormComment(&f->emf, FORMCOMMENT_END);
    // Returns the character count even when the text was dropped.
    return count;
}

LONG WINAPI Form_StretchDIBits(HFORM h, LONG get, LONG destX, LONG destY, LONG destWidth, LONG destHeight,
                               LONG sourceX, LONG sourceY, LONG sourceWidth, LONG sourceHeight, const void* bits,
                               const BITMAPINFO* bitmapInfo, const void* translate, DWORD rop,
                               const BRUSH16* brush, const DRAWMODE16* drawMode, const RECT16* clip)
{
    OVLFORM* f = RecordingForm(h);
    if (!f)
        return 0;
    // The destination box is built from origin and size, so destX 10 and width 100 give right 110.
    RECTL box{destX, destY, destX + destWidth, destY + destHeight};
    // A call without a header or bits is recorded as a brush fill of the destination. The clip is
    // passed only when a header was given.
    if (!bitmapInfo || !bits) {
        RecordRectangle(f, box, brush, drawMode, bitmapInfo ? clip : nullptr);
        return 1;
    }
    EmrFormComment(&f->emf, FORMCOMMENT_STRETCHDIBITS);
    BrushComment(f, brush);
    DrawModeComment(f, drawMode);
    ClipState(f, clip);
    DrawModeState(f, drawMode);
    // Written on every call, because the stretch mode is not cached.
    EmrValue(&f->emf, EMR_SETSTRETCHBLTMODE, HALFTONE);
    BrushState(f, brush, drawMode);
    EMFBLIT blit{destX, destY, destWidth, destHeight, sourceX, sourceY, sourceWidth, sourceHeight, rop};
    // The brush state comes before the picture, so the raster operation can use the brush.
    RecordPicture(f, blit, reinterpret_cast<const BYTE*>(bitmapInfo), static_cast<const BYTE*>(bits));
    EmrFormComment(&f->emf, FORMCOMMENT_END);
    return 1;
}

}  // extern "C"
