// The picture a page is drawn on, and what drawing on it needs: coverage masks of paths
// made by cairo without antialiasing (a pixel is inside when its centre is), raster
// operations on whole RGB pixels, and the area the page, the band and the clip leave open.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

typedef struct _cairo cairo_t;

namespace hxt::pageview {

// Left, top inclusive; right, bottom exclusive.
struct Box {
    int64_t l = 0, t = 0, r = 0, b = 0;
    bool Empty() const { return l >= r || t >= b; }
    bool Has(int64_t x, int64_t y) const { return x >= l && x < r && y >= t && y < b; }
};
Box Intersect(const Box& a, const Box& b);

// 0x00RRGGBB pixels, white at the start.
struct Canvas {
    int width = 0, height = 0;
    std::vector<uint32_t> px;
    uint32_t& At(int64_t x, int64_t y) { return px[size_t(y) * size_t(width) + size_t(x)]; }
    Box All() const { return {0, 0, width, height}; }
};

// A mask over `box`, one byte a pixel, non-zero inside.
struct Mask {
    Box box;
    std::vector<uint8_t> a;
    bool At(int64_t x, int64_t y) const
    {
        return box.Has(x, y) && a[size_t(y - box.t) * size_t(box.r - box.l) + size_t(x - box.l)] != 0;
    }
};

// A path in picture coordinates.
struct Segment {
    enum Kind { Move, Line, Curve, Close } kind;
    double p[6];
};
using Path = std::vector<Segment>;

struct Pen {
    double width = 1;
    int cap = 0;      // 0 flat, 1 round, 2 square
    int join = 0;     // 0 miter, 1 round, 2 bevel
    double miter = 10;
    std::vector<double> dashes;
};

// Bounds of the path's points grown by `grow` on every side, whole pixels.
Box PathBounds(const Path& path, double grow);
// The inside of the path (non-zero winding, or even-odd) or its stroke, over `within`. False
// when cairo cannot make the mask.
// A mask over the box drawn by `draw` on an A8 surface whose origin is the box's top left.
bool DrawMask(const Box& box, Mask* out, const std::function<void(cairo_t*)>& draw);
bool FillMask(const Path& path, bool evenOdd, const Box& within, Mask* out);
bool StrokeMask(const Path& path, const Pen& pen, const Box& within, Mask* out);

// A raster operation of pattern P, source S and destination D, bit by bit over the pixel.
uint32_t Rop3(uint8_t rop, uint32_t p, uint32_t s, uint32_t d);
// The raster operation that a setrop2 code (1..16, the ROP2 numbering) stands for.
uint8_t Rop2ToRop3(int64_t rop2);

}  // namespace hxt::pageview
