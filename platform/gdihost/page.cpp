// Page descriptions: bitmaps, brushes, pens, paths and the operations that use them.
#include <cmath>

#include "engine.h"
#include "win/gdihost.h"

namespace hxt::gdihost {
namespace {

// The byte offset of a pixel's row; nullopt-like -1 outside the bitmap.
long long RowOffset(const PageBitmap& b, LONG x, LONG y)
{
    if (x < 0 || y < 0 || x >= b.width || y >= b.height || b.stride <= 0)
        return -1;
    // Bottom-up bitmaps store the last row first: with height 10, y 0 is row 9.
    LONG row = b.topDown ? y : b.height - 1 - y;
    long long off = (long long)row * b.stride;
    // A bits vector shorter than the full set of rows also counts as outside.
    return off + b.stride <= (long long)b.bits.size() ? off : -1;
}

}  // namespace

PageBitmap MakeBitmap(ULONG format, LONG width, LONG height, std::vector<COLORREF> palette)
{
    PageBitmap b;
    ULONG bpp = eng::BitsPerPixel(format);
    if (!bpp || width <= 0 || height <= 0)
        return b;
    b.format = format;
    b.width = width;
    b.height = height;
    // Rows are padded to whole 32-bit words: width 10 at 24 bits is 240 bits, (240 + 31) / 32 = 8
    // words, a stride of 32 bytes. An unknown format or a non-positive size returns the PageBitmap
    // untouched.
    b.stride = LONG(((size_t(width) * bpp + 31) / 32) * 4);
    b.bits.assign(size_t(b.stride) * size_t(height), 0);
    b.palette = std::move(palette);
    return b;
}

void SetPixel(PageBitmap& b, LONG x, LONG y, ULONG v)
{
    long long off = RowOffset(b, x, y);
    if (off < 0)
        return;
    BYTE* r = b.bits.data() + off;
    switch (b.format) {
    // One-bit pixels are packed from the high bit, so x 3 uses mask 0x10 in byte 0. For four-bit
    // pixels, an even x takes the high nibble.
    case BMF_1BPP: r[x / 8] = BYTE((r[x / 8] & ~(0x80 >> (x % 8))) | ((v & 1) << (7 - x % 8))); break;
    case BMF_4BPP: r[x / 2] = (x & 1) ? BYTE((r[x / 2] & 0xF0) | (v & 15)) : BYTE((r[x / 2] & 0x0F) | ((v & 15) << 4)); break;
    case BMF_8BPP: r[x] = BYTE(v); break;
    // Wider formats store BitsPerPixel / 8 bytes, least significant first; out-of-range
    // coordinates are ignored here and read back as 0 by GetPixel.
    default: {
        const ULONG n = eng::BitsPerPixel(b.format) / 8;
        for (ULONG i = 0; i < n; ++i)
            r[size_t(x) * n + i] = BYTE(v >> (8 * i));
    }
    }
}

ULONG GetPixel(const PageBitmap& b, LONG x, LONG y)
{
    long long off = RowOffset(b, x, y);
    if (off < 0)
        return 0;
    const BYTE* r = b.bits.data() + off;
    switch (b.format) {
    case BMF_1BPP: return (r[x / 8] >> (7 - x % 8)) & 1;
    case BMF_4BPP: return (x & 1) ? r[x / 2] & 15 : r[x / 2] >> 4;
    case BMF_8BPP: return r[x];
    default: {
        const ULONG n = eng::BitsPerPixel(b.format) / 8;
        ULONG v = 0;
        for (ULONG i = 0; i < n; ++i)
            v |= ULONG(r[size_t(x) * n + i]) << (8 * i);
        return v;
    }
    }
}

PageBrush SolidBrush(COLORREF color)
{
    PageBrush b;
    b.color = color;
    return b;
}

PageBrush HatchBrush(ULONG hatch, COLORREF color, COLORREF back, bool transparent)
{
    PageBrush b;
    b.kind = BrushKind::Hatch;
    b.hatch = hatch;
    b.color = color;
    b.back = back;
    // A transparent hatch lets the page show between its lines: playback gives it a
    // destination-keeping background ROP for rectangles and R2_NOP for paths.
    b.transparent = transparent;
    return b;
}

PageBrush PatternBrush(PageBitmap pattern, COLORREF fore, COLORREF back)
{
    PageBrush b;
    b.kind = BrushKind::Pattern;
    b.color = fore;
    b.back = back;
    // Held as a shared pointer to const, so copies of the brush share the same pixels.
    b.pattern = std::make_shared<const PageBitmap>(std::move(pattern));
    return b;
}

PagePen Pen(LONG width, COLORREF color, PenStyle style)
{
    PagePen p;
    p.width = width;
    p.color = color;
    p.style = style;
    return p;
}

PagePath& PagePath::MoveTo(LONG x, LONG y)
{
    // Steps are only recorded here and become an engine path at playback; each builder returns the
    // path so calls can be chained.
    steps.push_back({PathStep::Move, {{x, y}}});
    return *this;
}

PagePath& PagePath::LineTo(LONG x, LONG y)
{
    steps.push_back({PathStep::Line, {{x, y}}});
    return *this;
}

PagePath& PagePath::BezierTo(POINTL c1, POINTL c2, POINTL end)
{
    steps.push_back({PathStep::Bezier, {c1, c2, end}});
    return *this;
}

PagePath& PagePath::Close()
{
    steps.push_back({PathStep::Close, {}});
    return *this;
}

PagePath PolygonPath(const std::vector<POINTL>& points)
{
    PagePath p;
    // The first point moves and the rest draw lines; an empty list gives an empty path without
    // Close.
    for (size_t i = 0; i < points.size(); ++i)
        i == 0 ? p.MoveTo(points[i].x, points[i].y) : p.LineTo(points[i].x, points[i].y);
    if (!points.empty())
        p.Close();
    return p;
}

PagePath RectPath(const RECTL& r)
{
    // Corners are taken as given, not normalized, so an inverted rectangle gives a path wound the
    // other way.
    return PolygonPath({{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}});
}

PagePath EllipsePath(const RECTL& box)
{
    // Four cubic quarters; k places the control points of a circle's quarter.
    const double k = 0.5522847498;
    const double cx = (double(box.left) + box.right) / 2.0, cy = (double(box.top) + box.bottom) / 2.0;
    const double rx = (double(box.right) - box.left) / 2.0, ry = (double(box.bottom) - box.top) / 2.0;
    auto pt = [](double x, double y) { return POINTL{LONG(std::lround(x)), LONG(std::lround(y))}; };
    PagePath p;
    // Starts at the right end of the horizontal axis and, with y growing downward, runs through
    // the bottom, left and top points. A box 0,0,100,100 gives center 50, radius 50 and a first
    // control point of (100, 78) after rounding.
    p.MoveTo(LONG(std::lround(cx + rx)), LONG(std::lround(cy)));
    p.BezierTo(pt(cx + rx, cy + k * ry), pt(cx + k * rx, cy + ry), pt(cx, cy + ry));
    p.BezierTo(pt(cx - k * rx, cy + ry), pt(cx - rx, cy + k * ry), pt(cx - rx, cy));
    p.BezierTo(pt(cx - rx, cy - k * ry), pt(cx - k * rx, cy - ry), pt(cx, cy - ry));
    p.BezierTo(pt(cx + k * rx, cy - ry), pt(cx + rx, cy - k * ry), pt(cx + rx, cy));
    p.Close();
    return p;
}

PageOp FillRectOp(const RECTL& rect, PageBrush brush, ULONG rop3)
{
    PageOp op;
    op.kind = OpKind::FillRect;
    op.rect = rect;
    op.brush = std::move(brush);
    // Only the low byte of rop3 is used at playback, where it decides whether the brush is
    // realized at all.
    op.rop3 = rop3;
    return op;
}

PageOp FillPathOp(PagePath path, PageBrush brush, bool winding)
{
    PageOp op;
    op.kind = OpKind::Path;
    op.path = std::move(path);
    op.fill = true;
    op.brush = std::move(brush);
    op.winding = winding;
    return op;
}

PageOp StrokePathOp(PagePath path, PagePen pen)
{
    PageOp op;
    op.kind = OpKind::Path;
    op.path = std::move(path);
    op.stroke = true;
    op.pen = std::move(pen);
    return op;
}

PageOp FillStrokePathOp(PagePath path, PageBrush brush, PagePen pen, bool winding)
{
    PageOp op = FillPathOp(std::move(path), std::move(brush), winding);
    // With both fill and stroke set, playback uses the combined stroke-and-fill call.
    op.stroke = true;
    op.pen = std::move(pen);
    return op;
}

PageOp BitmapOp(std::shared_ptr<const PageBitmap> bitmap, const RECTL& dst, ULONG rop3, const RECTL& src)
{
    PageOp op;
    op.kind = OpKind::Bitmap;
    op.bitmap = std::move(bitmap);
    op.dstRect = dst;
    // An empty src rectangle stands for the whole bitmap at playback, and differing dst and src
    // sizes turn the copy into a stretch.
    op.srcRect = src;
    op.rop3 = rop3;
    return op;
}

PageOp TextOp(POINTL origin, std::u16string text, std::string fontName, LONG size, COLORREF color, LONG angle)
{
    PageOp op;
    op.kind = OpKind::Text;
    op.origin = origin;
    op.text = std::move(text);
    op.fontName = std::move(fontName);
    op.fontSize = size;
    op.textColor = color;
    op.angle = angle;
    return op;
}

PageOp ClipRectsOp(std::vector<RECTL> rects)
{
    PageOp op;
    op.kind = OpKind::ClipRects;
    op.clipRects = std::move(rects);
    return op;
}

PageOp ClipPathOp(PagePath path)
{
    PageOp op;
    op.kind = OpKind::ClipPath;
    // Whether the path intersects the current clip or replaces it rests on op.intersect, left here
    // at its default.
    op.path = std::move(path);
    return op;
}

PageOp ClipResetOp()
{
    PageOp op;
    // Playback clears the clip for this kind and for any other kind it does not draw.
    op.kind = OpKind::ClipReset;
    return op;
}

}  // namespace hxt::gdihost
