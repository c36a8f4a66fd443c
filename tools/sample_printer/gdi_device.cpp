#include "gdi_device.h"
#include "dib.h"
#include "memory_ran_out.h"
#include "private_fonts.h"
#include "red_blue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// A figure list in device pixels, as the path calls take it.
struct Figures {
    std::vector<POINT> points;
    std::vector<BYTE> kinds;  // 0 move, 1 line, 2 three points of a curve, 3 close
    fz_rect bounds = fz_empty_rect;
};

LONG Px(float v) { return LONG(std::lround(std::clamp(v, -4.0e6f, 4.0e6f))); }

void Add(Figures& f, BYTE kind, fz_point p)
{
    f.points.push_back(POINT{Px(p.x), Px(p.y)});
    f.kinds.push_back(kind);
    f.bounds = fz_include_point_in_rect(f.bounds, p);
}

// The walker's entries are called from the library's frames, which no C++ exception may
// cross: a point that finds no memory ends the walk's adding, and FiguresOf throws it after.
struct Walk {
    Figures* f;
    fz_matrix ctm;
    bool failed;
};

template <typename F>
void Walked(void* arg, F add)
{
    auto* w = static_cast<Walk*>(arg);
    if (w->failed)
        return;
    try {
        add(*w);
    } catch (...) {
        w->failed = true;
    }
}

void WalkMove(fz_context*, void* arg, float x, float y)
{
    Walked(arg, [&](Walk& w) { Add(*w.f, 0, fz_transform_point_xy(x, y, w.ctm)); });
}
void WalkLine(fz_context*, void* arg, float x, float y)
{
    Walked(arg, [&](Walk& w) { Add(*w.f, 1, fz_transform_point_xy(x, y, w.ctm)); });
}
void WalkCurve(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3)
{
    Walked(arg, [&](Walk& w) {
        Add(*w.f, 2, fz_transform_point_xy(x1, y1, w.ctm));
        Add(*w.f, 2, fz_transform_point_xy(x2, y2, w.ctm));
        Add(*w.f, 2, fz_transform_point_xy(x3, y3, w.ctm));
    });
}
void WalkClose(fz_context*, void* arg)
{
    Walked(arg, [&](Walk& w) {
        w.f->points.push_back(POINT{0, 0});
        w.f->kinds.push_back(3);
    });
}

const fz_path_walker kWalker = {WalkMove, WalkLine, WalkCurve, WalkClose, nullptr, nullptr, nullptr, nullptr};

// fz_walk_path only calls the walker: it throws nothing of its own.
Figures FiguresOf(fz_context* ctx, const fz_path* path, fz_matrix ctm)
{
    Figures f;
    Walk w{&f, ctm, false};
    fz_walk_path(ctx, path, &kWalker, &w);
    if (w.failed)
        throw std::bad_alloc();
    return f;
}

// The figures as the path of dc (BeginPath .. EndPath).
void MakePath(HDC dc, const Figures& f)
{
    BeginPath(dc);
    const size_t n = f.kinds.size();
    for (size_t i = 0; i < n;) {
        const BYTE k = f.kinds[i];
        size_t j = i;
        while (j < n && f.kinds[j] == k && (k == 1 || k == 2))
            ++j;
        switch (k) {
        case 0: MoveToEx(dc, f.points[i].x, f.points[i].y, nullptr), j = i + 1; break;
        case 1: PolylineTo(dc, &f.points[i], DWORD(j - i)); break;
        case 2: PolyBezierTo(dc, &f.points[i], DWORD((j - i) / 3 * 3)); break;
        default: CloseFigure(dc), j = i + 1; break;
        }
        i = j;
    }
    EndPath(dc);
}

// An axis-aligned rectangle the figures make, when they make one.
bool IsBox(const Figures& f, RECT* box)
{
    size_t n = f.kinds.size();
    while (n && f.kinds[n - 1] == 3)
        --n;
    if ((n != 4 && n != 5) || f.kinds[0] != 0)
        return false;
    for (size_t i = 1; i < n; ++i)
        if (f.kinds[i] != 1)
            return false;
    if (n == 5 && (f.points[4].x != f.points[0].x || f.points[4].y != f.points[0].y))
        return false;
    const POINT* p = f.points.data();
    const bool a = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
    const bool b = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
    if (!a && !b)
        return false;
    *box = RECT{std::min(p[0].x, p[2].x), std::min(p[0].y, p[2].y), std::max(p[0].x, p[2].x), std::max(p[0].y, p[2].y)};
    return true;
}

// A colour of the document as the printer context takes it, an alpha below 1 laid over
// white paper.
COLORREF ColourOf(fz_context* ctx, fz_colorspace* cs, const float* v, float alpha, fz_color_params params)
{
    float rgb[3] = {0, 0, 0};
    if (cs) {
        fz_try(ctx) fz_convert_color(ctx, cs, v, fz_device_rgb(ctx), rgb, nullptr, params);
        fz_catch(ctx) fz_warn(ctx, "cannot convert a colour: %s", fz_caught_message(ctx));
    }
    auto byte = [&](float c) {
        const float over = c * alpha + (1 - alpha);
        return BYTE(std::lround(std::clamp(over, 0.0f, 1.0f) * 255));
    };
    return RGB(byte(rgb[0]), byte(rgb[1]), byte(rgb[2]));
}

struct Clip {
    bool box = false;
    RECT rect{};
    Figures figures;
    bool evenOdd = false;
};

struct Font {
    std::u16string face;
    LONG height = 0, angle = 0;
    bool bold = false, italic = false;
    HFONT handle = nullptr;
};

struct GdiDevice {
    fz_device base;
    HDC dc;
    PrivateFonts* fonts;  // the document's, or null: printer fonts stand in for every font
    std::vector<Clip> clips;
    Font font;
    // Inside a soft mask's definition: its drawing makes the mask, not the page.
    int masking = 0;
    // A tiling pattern's cell being recorded (its drawing goes to `cell`), to be drawn once a
    // step over the area it fills; nested cells are recorded into it.
    fz_display_list* cellList = nullptr;
    fz_device* cell = nullptr;
    int cellDepth = 0;
    fz_rect cellArea{}, cellView{};
    float xstep = 0, ystep = 0;
    fz_matrix cellCtm{};
    fz_device drawing{};  // the entries while not recording
    // Inside a Type 3 glyph that takes the text's colour: its fills and strokes are in that
    // colour, whatever colours its own drawing sets.
    bool tinted = false;
    COLORREF tint = 0;
};

GdiDevice* Dev(fz_device* d) { return reinterpret_cast<GdiDevice*>(d); }

// A device entry as the library calls it. The library leaves an entry by longjmp when one of
// its calls fails, past every frame between: no frame of this file that holds an object to be
// destroyed may lie between a call of the library that can fail and where that failure is
// caught (such calls are made through the ...OrNull functions below, or before any such
// object). A C++ exception (no memory) is stopped at the entry's edge, before it reaches the
// library's C frames, and goes on as the library's own error once the entry's objects are gone.
template <auto Entry>
struct Guard;

template <typename R, typename... A, R (*Entry)(fz_context*, fz_device*, A...)>
struct Guard<Entry> {
    static R Call(fz_context* ctx, fz_device* dev, A... a)
    {
        bool failed = false;
        if constexpr (std::is_void_v<R>) {
            try {
                Entry(ctx, dev, a...);
            } catch (...) {
                failed = true;
            }
            if (failed) {
                NoteMemoryRanOut();
                fz_throw(ctx, FZ_ERROR_MEMORY, "not enough memory to draw the page");
            }
        } else {
            R r{};
            try {
                r = Entry(ctx, dev, a...);
            } catch (...) {
                failed = true;
            }
            if (failed) {
                NoteMemoryRanOut();
                fz_throw(ctx, FZ_ERROR_MEMORY, "not enough memory to draw the page");
            }
            return r;
        }
    }
};

// The colour a fill or stroke paints with: its own, or the text's inside a glyph that takes it.
COLORREF PaintOf(fz_context* ctx, const GdiDevice* d, fz_colorspace* cs, const float* v, float alpha,
                 fz_color_params params)
{
    return d->tinted ? d->tint : ColourOf(ctx, cs, v, alpha, params);
}

// The library's calls that can fail, made where no frame of this file's own objects lies
// between the failure and where it is caught: a failure becomes a warning, which marks the page
// damaged, and the call gives nothing.
fz_path* OutlineOrNull(fz_context* ctx, fz_font* font, int gid, fz_matrix trm)
{
    fz_path* path = nullptr;
    fz_var(path);
    fz_try(ctx) path = fz_outline_glyph(ctx, font, gid, trm);
    fz_catch(ctx) fz_warn(ctx, "cannot read the outline of glyph %d: %s", gid, fz_caught_message(ctx));
    return path;
}

// Whether glyph gid's ink, placed by trm and ctm, can reach `box` (device pixels) or lie
// within `margin` of it (what the engine's hinting and emboldening add): true when its bounds
// cannot be read or hold nothing.
bool InkMayReach(fz_context* ctx, fz_font* font, int gid, fz_matrix trm, fz_matrix ctm, RECT box, LONG margin)
{
    box = RECT{box.left - margin, box.top - margin, box.right + margin, box.bottom + margin};
    fz_rect ink = fz_infinite_rect;
    fz_var(ink);
    fz_try(ctx) ink = fz_transform_rect(fz_bound_glyph(ctx, font, gid, trm), ctm);
    fz_catch(ctx) return true;
    // A glyph of no ink (a space) is kept: it costs nothing to draw, and the text stays whole.
    return fz_is_infinite_rect(ink) || fz_is_empty_rect(ink) ||
           (ink.x1 >= float(box.left) && ink.x0 <= float(box.right) && ink.y1 >= float(box.top) &&
            ink.y0 <= float(box.bottom));
}

float AdvanceOrZero(fz_context* ctx, fz_font* font, int gid)
{
    float advance = 0;
    fz_var(advance);
    fz_try(ctx) advance = fz_advance_glyph(ctx, font, gid, 0);
    fz_catch(ctx) fz_warn(ctx, "cannot read the advance of glyph %d: %s", gid, fz_caught_message(ctx));
    return advance;
}

fz_pixmap* PixmapOrNull(fz_context* ctx, fz_image* image, fz_matrix ctm, fz_color_params params, bool rgb)
{
    fz_pixmap* pix = nullptr;
    fz_var(pix);
    fz_try(ctx)
    {
        fz_matrix local = ctm;
        pix = fz_get_pixmap_from_image(ctx, image, nullptr, &local, nullptr, nullptr);
        if (rgb && !(pix->colorspace == fz_device_rgb(ctx) && pix->n == 3 + pix->alpha)) {
            fz_pixmap* converted = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), nullptr, nullptr, params, 1);
            fz_drop_pixmap(ctx, pix);
            pix = converted;
        }
    }
    fz_catch(ctx)
    {
        fz_drop_pixmap(ctx, pix);
        pix = nullptr;
        fz_warn(ctx, "cannot read an image: %s", fz_caught_message(ctx));
    }
    return pix;
}

// The clip of the stack in force on the context: the rectangles intersected, then each path
// intersected with them.
void ApplyClips(GdiDevice* d)
{
    if (d->masking)
        return;
    RECT box{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};
    bool boxed = false;
    for (const Clip& c : d->clips)
        if (c.box) {
            box = RECT{std::max(box.left, c.rect.left), std::max(box.top, c.rect.top), std::min(box.right, c.rect.right),
                       std::min(box.bottom, c.rect.bottom)};
            boxed = true;
        }
    if (boxed) {
        if (box.right < box.left)
            box.right = box.left;
        if (box.bottom < box.top)
            box.bottom = box.top;
        HRGN r = CreateRectRgnIndirect(&box);
        SelectClipRgn(d->dc, r);
        DeleteObject(r);
    } else {
        SelectClipRgn(d->dc, nullptr);
    }
    for (const Clip& c : d->clips)
        if (!c.box) {
            SetPolyFillMode(d->dc, c.evenOdd ? ALTERNATE : WINDING);
            MakePath(d->dc, c.figures);
            SelectClipPath(d->dc, RGN_AND);
        }
}

void PushFigures(GdiDevice* d, Figures f, bool evenOdd)
{
    Clip c;
    c.box = IsBox(f, &c.rect);
    c.figures = std::move(f);
    c.evenOdd = evenOdd;
    d->clips.push_back(std::move(c));
    ApplyClips(d);
}

void PushRect(GdiDevice* d, fz_rect r)
{
    Clip c;
    c.box = true;
    c.rect = RECT{Px(r.x0), Px(r.y0), Px(r.x1), Px(r.y1)};
    d->clips.push_back(std::move(c));
    ApplyClips(d);
}

void FillFigures(GdiDevice* d, const Figures& f, bool evenOdd, COLORREF colour)
{
    if (d->masking)
        return;
    if (f.kinds.empty())
        return;
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ oldBrush = SelectObject(d->dc, brush);
    HGDIOBJ oldPen = SelectObject(d->dc, GetStockObject(NULL_PEN));
    SetPolyFillMode(d->dc, evenOdd ? ALTERNATE : WINDING);
    MakePath(d->dc, f);
    FillPath(d->dc);
    SelectObject(d->dc, oldPen);
    SelectObject(d->dc, oldBrush);
    DeleteObject(brush);
}

// The figures cut into their dashes (lengths in pixels, from `phase` into the pattern, which
// starts again at each figure): each dash an open figure of lines, curves flattened.
Figures Dashed(const Figures& f, const std::vector<double>& dashes, double phase)
{
    double period = 0;
    for (double v : dashes)
        period += v;
    if (period <= 0)
        return f;
    Figures out;
    out.bounds = f.bounds;
    const size_t n = f.kinds.size();
    for (size_t i = 0; i < n;) {
        // One figure as a polyline.
        std::vector<fz_point> line;
        fz_point start{float(f.points[i].x), float(f.points[i].y)};
        line.push_back(start);
        size_t j = i + 1;
        for (; j < n && f.kinds[j] != 0; ++j) {
            if (f.kinds[j] == 1) {
                line.push_back(fz_point{float(f.points[j].x), float(f.points[j].y)});
            } else if (f.kinds[j] == 2 && j + 2 < n) {
                const fz_point p0 = line.back();
                const fz_point c1{float(f.points[j].x), float(f.points[j].y)};
                const fz_point c2{float(f.points[j + 1].x), float(f.points[j + 1].y)};
                const fz_point p3{float(f.points[j + 2].x), float(f.points[j + 2].y)};
                const float reach = std::fabs(c1.x - p0.x) + std::fabs(c1.y - p0.y) + std::fabs(c2.x - c1.x) +
                                    std::fabs(c2.y - c1.y) + std::fabs(p3.x - c2.x) + std::fabs(p3.y - c2.y);
                const int steps = std::clamp(int(reach / 4), 2, 64);
                for (int k = 1; k <= steps; ++k) {
                    const float t = float(k) / float(steps), u = 1 - t;
                    line.push_back(fz_point{u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p3.x,
                                            u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p3.y});
                }
                j += 2;
            } else if (f.kinds[j] == 3) {
                line.push_back(start);
            }
        }
        i = j;
        // Where in the pattern the figure starts.
        size_t at = 0;
        double left = std::fmod(std::max(0.0, phase), period);
        while (left >= dashes[at]) {
            left -= dashes[at];
            at = (at + 1) % dashes.size();
        }
        left = dashes[at] - left;
        bool drawing = false;
        for (size_t k = 0; k + 1 < line.size(); ++k) {
            fz_point a = line[k];
            const fz_point b = line[k + 1];
            double length = std::hypot(double(b.x - a.x), double(b.y - a.y));
            while (length > 0) {
                const bool on = at % 2 == 0;
                const double step = std::min(left, length);
                const double t = step / length;
                const fz_point to{float(a.x + (b.x - a.x) * t), float(a.y + (b.y - a.y) * t)};
                if (on) {
                    if (!drawing)
                        Add(out, 0, a), drawing = true;
                    Add(out, 1, to);
                }
                a = to, length -= step, left -= step;
                if (left <= 1e-9) {
                    at = (at + 1) % dashes.size();
                    left = dashes[at];
                    drawing = false;
                }
            }
        }
    }
    return out;
}

void StrokeFigures(GdiDevice* d, const Figures& whole, const fz_stroke_state* stroke, fz_matrix ctm, COLORREF colour)
{
    if (d->masking)
        return;
    if (whole.kinds.empty())
        return;
    const float expansion = fz_matrix_expansion(ctm);
    const float width = stroke->linewidth * expansion;
    std::vector<double> dashes;
    for (int i = 0; i < stroke->dash_len && i < 32; ++i)
        dashes.push_back(std::max(0.0, double(stroke->dash_list[i]) * expansion));
    if (dashes.size() % 2)
        dashes.insert(dashes.end(), dashes.begin(), dashes.end());  // an odd pattern repeats once more
    const Figures f = dashes.empty() ? whole : Dashed(whole, dashes, double(stroke->dash_phase) * expansion);
    if (f.kinds.empty())
        return;
    const DWORD cap = stroke->start_cap == FZ_LINECAP_ROUND    ? PS_ENDCAP_ROUND
                      : stroke->start_cap == FZ_LINECAP_SQUARE ? PS_ENDCAP_SQUARE
                                                               : PS_ENDCAP_FLAT;
    const DWORD join = stroke->linejoin == FZ_LINEJOIN_ROUND   ? PS_JOIN_ROUND
                       : stroke->linejoin == FZ_LINEJOIN_BEVEL ? PS_JOIN_BEVEL
                                                               : PS_JOIN_MITER;
    const LOGBRUSH lb{BS_SOLID, colour, 0};
    // The thinnest line is one device pixel, as a printer draws it.
    HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | cap | join, DWORD(std::max<LONG>(1, Px(width))), &lb, 0, nullptr);
    HGDIOBJ oldPen = SelectObject(d->dc, pen);
    HGDIOBJ oldBrush = SelectObject(d->dc, GetStockObject(NULL_BRUSH));
    SetMiterLimit(d->dc, FLOATL(std::max(1.0f, stroke->miterlimit)), nullptr);
    MakePath(d->dc, f);
    StrokePath(d->dc);
    SelectObject(d->dc, oldBrush);
    SelectObject(d->dc, oldPen);
    DeleteObject(pen);
}

// --- Images ---------------------------------------------------------------------------

// The runs of mask samples at or above half, each a rectangle of the sample grid mapped by
// ctm from the unit square: one figure a run, runs that continue from the row above merged.
Figures MaskFigures(const unsigned char* samples, int w, int h, ptrdiff_t stride, int step, fz_matrix ctm)
{
    Figures f;
    struct Run {
        int x0, x1, y0;
    };
    std::vector<Run> open, next;
    auto emit = [&](const Run& r, int y1) {
        const float u0 = float(r.x0) / w, u1 = float(r.x1) / w, v0 = float(r.y0) / h, v1 = float(y1) / h;
        Add(f, 0, fz_transform_point_xy(u0, v0, ctm));
        Add(f, 1, fz_transform_point_xy(u1, v0, ctm));
        Add(f, 1, fz_transform_point_xy(u1, v1, ctm));
        Add(f, 1, fz_transform_point_xy(u0, v1, ctm));
        f.points.push_back(POINT{0, 0});
        f.kinds.push_back(3);
    };
    for (int y = 0; y <= h; ++y) {
        next.clear();
        size_t k = 0;
        for (int x = 0; y < h && x < w;) {
            const unsigned char* row = samples + ptrdiff_t(y) * stride;
            if (row[ptrdiff_t(x) * step] < 128) {
                ++x;
                continue;
            }
            const int x0 = x;
            while (x < w && row[ptrdiff_t(x) * step] >= 128)
                ++x;
            while (k < open.size() && open[k].x0 < x0)
                emit(open[k++], y);
            if (k < open.size() && open[k].x0 == x0 && open[k].x1 == x)
                next.push_back(open[k++]);
            else
                next.push_back(Run{x0, x, y});
        }
        while (k < open.size())
            emit(open[k++], y);
        open.swap(next);
    }
    return f;
}

// Red and blue of each pixel of an opaque RGB pixmap exchanged, in place.
void SwapRedBlue(fz_pixmap* pix)
{
    for (int y = 0; y < pix->h; ++y)
        hxt::sample::SwapRedBlue(pix->samples + ptrdiff_t(y) * pix->stride, size_t(pix->w));
}

// A pixmap of the device's RGB (with or without alpha) as a top-down 24-bit DIB laid over
// white, drawn into the device rectangle dst. An opaque pixmap whose rows fill whole words is
// the DIB itself, its red and blue exchanged for the call and back after (the library may
// share it); any other is copied once, each byte of the DIB written once. False when the
// context did not take it.
bool DrawPixmap(GdiDevice* d, fz_pixmap* pix, const RECT& dst)
{
    const int w = pix->w, h = pix->h, n = pix->n;
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    const BITMAPINFO info = TopDownDib24(w, h);
    if (!pix->alpha && n == 3 && size_t(pix->stride) == stride) {
        SwapRedBlue(pix);
        int drawn = 0;
        try {
            drawn = StretchDIBits(d->dc, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top, 0, 0, w, h,
                                  pix->samples, &info, DIB_RGB_COLORS, SRCCOPY);
        } catch (...) {
            SwapRedBlue(pix);
            throw;
        }
        SwapRedBlue(pix);
        return drawn != 0;
    }
    const auto bits = std::make_unique_for_overwrite<BYTE[]>(stride * size_t(h));
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = pix->samples + ptrdiff_t(y) * pix->stride;
        BYTE* o = &bits[size_t(y) * stride];
        for (size_t pad = size_t(w) * 3; pad < stride; ++pad)
            o[pad] = 0;
        for (int x = 0; x < w; ++x, s += n, o += 3) {
            // Premultiplied samples: what is not covered shows the paper.
            const int back = pix->alpha ? 255 - s[n - 1] : 0;
            o[0] = BYTE(std::min(255, s[2] + back));
            o[1] = BYTE(std::min(255, s[1] + back));
            o[2] = BYTE(std::min(255, s[0] + back));
        }
    }
    return StretchDIBits(d->dc, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top, 0, 0, w, h, bits.get(),
                         &info, DIB_RGB_COLORS, SRCCOPY) != 0;
}

// Whether any sample's alpha is below full.
bool HasCover(const fz_pixmap* pix)
{
    if (!pix->alpha)
        return false;
    for (int y = 0; y < pix->h; ++y) {
        const unsigned char* s = pix->samples + ptrdiff_t(y) * pix->stride + pix->n - 1;
        for (int x = 0; x < pix->w; ++x, s += pix->n)
            if (*s != 255)
                return true;
    }
    return false;
}

// The pixmap drawn into dst, clipped to where its alpha is at least half; a warning (the page
// is damaged) when the context did not take it.
void DrawCovered(fz_context* ctx, GdiDevice* d, fz_pixmap* pix, const RECT& dst, fz_matrix unitToDevice)
{
    const bool cover = HasCover(pix);
    if (cover) {
        Figures f = MaskFigures(pix->samples + pix->n - 1, pix->w, pix->h, pix->stride, pix->n, unitToDevice);
        if (f.kinds.empty())
            return;
        SaveDC(d->dc);
        SetPolyFillMode(d->dc, ALTERNATE);
        MakePath(d->dc, f);
        SelectClipPath(d->dc, RGN_AND);
    }
    SetLastError(0);
    const bool drawn = DrawPixmap(d, pix, dst);
    const DWORD why = drawn ? 0 : GetLastError();
    if (cover)
        RestoreDC(d->dc, -1);
    if (drawn)
        return;
    if (why == ERROR_NOT_ENOUGH_MEMORY || why == ERROR_OUTOFMEMORY) {
        NoteMemoryRanOut();
        fz_warn(ctx, "not enough memory for the printer context to take an image of %d x %d pixels", pix->w, pix->h);
    } else {
        fz_warn(ctx, "the printer context did not take an image of %d x %d pixels", pix->w, pix->h);
    }
}

// The largest side of a picture drawn by the library for what the printer context cannot take
// as it is (a turned or slanted image, a shading, a pattern of too many cells).
constexpr int kMaxRendered = 2400;
// The largest side of an image drawn at the device's resolution (17 inches at 600 dpi).
constexpr int kMaxDeviceImage = 10200;

// The device rectangle area within the clip in force.
fz_rect WithinClip(const GdiDevice* d, fz_rect area)
{
    RECT clip{};
    if (!d->masking && GetClipBox(d->dc, &clip) != 0)
        area = fz_intersect_rect(area, fz_make_rect(float(clip.left), float(clip.top), float(clip.right), float(clip.bottom)));
    return area;
}

// The samples of the image within the device rectangle box (and a few around it, for the
// library's interpolation) as the library decodes them to be drawn with ctm (at less
// resolution where it has many more samples than it covers), as an image of those samples;
// *pre takes the new image's unit square to where that part lies in the old one's. A picture
// mostly outside the page or its clip is decoded only as far as it shows.
fz_image* DecodedFor(fz_context* ctx, fz_image* image, fz_matrix ctm, fz_irect box, fz_matrix* pre)
{
    *pre = fz_identity;
    if (std::fabs(ctm.a * ctm.d - ctm.b * ctm.c) < 1e-6f)
        return fz_keep_image(ctx, image);
    const fz_rect unit = fz_transform_rect(fz_rect_from_irect(box), fz_invert_matrix(ctm));
    constexpr int kAround = 2;
    const fz_irect subarea = fz_intersect_irect(
        fz_irect{int(std::floor(unit.x0 * float(image->w))) - kAround, int(std::floor(unit.y0 * float(image->h))) - kAround,
                 int(std::ceil(unit.x1 * float(image->w))) + kAround, int(std::ceil(unit.y1 * float(image->h))) + kAround},
        fz_irect{0, 0, image->w, image->h});
    if (fz_is_empty_irect(subarea))
        return fz_keep_image(ctx, image);
    fz_matrix drawn = ctm;
    fz_pixmap* pix = fz_get_pixmap_from_image(ctx, image, &subarea, &drawn, nullptr, nullptr);
    fz_image* decoded = nullptr;
    fz_try(ctx)
    {
        decoded = fz_new_image_from_pixmap(ctx, pix, nullptr);
        decoded->interpolate = image->interpolate;
    }
    fz_always(ctx) fz_drop_pixmap(ctx, pix);
    fz_catch(ctx) fz_rethrow(ctx);
    // The library gave the matrix for the part it decoded: drawn = pre then ctm (the whole
    // image keeps its matrix as it is).
    if (std::memcmp(&drawn, &ctm, sizeof ctm) != 0)
        *pre = fz_concat(drawn, fz_invert_matrix(ctm));
    return decoded;
}

// The most bytes of one strip of a picture drawn at the device's resolution (4 MB): a
// page-sized picture goes to the context strip by strip, never as one page-sized pixmap.
constexpr size_t kStripBytes = size_t(4) << 20;

// What the library draws with `draw` over the device rectangle `area` (within the clip in
// force), as a picture: at device resolution, in strips of whole device rows each drawn where
// it lies, or as one picture of less resolution when a side is longer than `maxSide`. Fails
// as the library fails.
template <typename Draw>
void DrawRendered(fz_context* ctx, GdiDevice* d, fz_rect area, int maxSide, Draw draw)
{
    const fz_irect box = fz_round_rect(WithinClip(d, area));
    const int w = box.x1 - box.x0, h = box.y1 - box.y0;
    if (w <= 0 || h <= 0)
        return;
    const float k = std::min(1.0f, float(maxSide) / float(std::max(w, h)));
    const int sw = std::max(1, int(std::ceil(w * k))), sh = std::max(1, int(std::ceil(h * k)));
    const int rows = k < 1 ? sh : int(std::clamp<size_t>(kStripBytes / (size_t(sw) * 4), 1, size_t(sh)));
    const fz_matrix toPicture = fz_concat(fz_translate(float(-box.x0), float(-box.y0)), fz_scale(k, k));
    for (int top = 0; top < sh; top += rows) {
        const int lines = std::min(rows, sh - top);
        fz_pixmap* pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), fz_irect{0, 0, sw, lines}, nullptr, 1);
        fz_device* draw_dev = nullptr;
        fz_var(draw_dev);
        fz_try(ctx)
        {
            fz_clear_pixmap(ctx, pix);
            draw_dev = fz_new_draw_device(ctx, fz_identity, pix);
            draw(draw_dev, fz_concat(toPicture, fz_translate(0, float(-top))));
            fz_close_device(ctx, draw_dev);
        }
        fz_always(ctx) fz_drop_device(ctx, draw_dev);
        fz_catch(ctx)
        {
            fz_drop_pixmap(ctx, pix);
            fz_rethrow(ctx);
        }
        // A strip covers its own device rows; the one picture of less resolution the whole box.
        const int y0 = k < 1 ? box.y0 : box.y0 + top, y1 = k < 1 ? box.y1 : y0 + lines;
        const RECT dst{box.x0, y0, box.x1, y1};
        const fz_matrix unit{float(w), 0, 0, float(y1 - y0), float(box.x0), float(y0)};
        // Called inside the library's try blocks too (a pattern's picture): no C++ exception leaves.
        bool failed = false;
        try {
            DrawCovered(ctx, d, pix, dst, unit);
        } catch (...) {
            failed = true;
        }
        fz_drop_pixmap(ctx, pix);
        if (failed) {
            NoteMemoryRanOut();
            fz_throw(ctx, FZ_ERROR_MEMORY, "not enough memory to draw the page");
        }
    }
}

// The most pixels of a shape drawn to be clipped to (64 megapixels).
constexpr double kMaxCoverage = 64.0 * 1024 * 1024;

// The shape the library draws with `draw` (in black, on a grey picture cleared white) over the
// device rectangle area, within the clip in force, as its pixels' ink; null when it is larger
// than kMaxCoverage or cannot be drawn.
template <typename Draw>
fz_pixmap* CoverageOrNull(fz_context* ctx, const GdiDevice* d, fz_rect area, Draw draw)
{
    const fz_irect box = fz_round_rect(WithinClip(d, area));
    if (fz_is_empty_irect(box) || double(box.x1 - box.x0) * double(box.y1 - box.y0) > kMaxCoverage)
        return nullptr;
    fz_pixmap* pix = nullptr;
    fz_device* draw_dev = nullptr;
    fz_var(pix);
    fz_var(draw_dev);
    fz_try(ctx)
    {
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_gray(ctx), box, nullptr, 0);
        fz_clear_pixmap_with_value(ctx, pix, 255);
        draw_dev = fz_new_draw_device(ctx, fz_identity, pix);
        draw(draw_dev);
        fz_close_device(ctx, draw_dev);
    }
    fz_always(ctx) fz_drop_device(ctx, draw_dev);
    fz_catch(ctx)
    {
        fz_drop_pixmap(ctx, pix);
        pix = nullptr;
        fz_warn(ctx, "cannot draw a clip's shape: %s", fz_caught_message(ctx));
    }
    if (pix) {
        unsigned char* s = pix->samples;
        for (int y = 0; y < pix->h; ++y, s += pix->stride)
            for (int x = 0; x < pix->w; ++x)
                s[x] = BYTE(255 - s[x]);
    }
    return pix;
}

// A coverage's pixels at least half inked, as figures on the device; the pixmap is dropped.
Figures CoverageFigures(fz_context* ctx, fz_pixmap* pix)
{
    const fz_matrix unit{float(pix->w), 0, 0, float(pix->h), float(pix->x), float(pix->y)};
    Figures f;
    try {
        f = MaskFigures(pix->samples, pix->w, pix->h, pix->stride, 1, unit);
    } catch (...) {
        fz_drop_pixmap(ctx, pix);
        throw;
    }
    fz_drop_pixmap(ctx, pix);
    return f;
}

const float kBlack[FZ_MAX_COLORS] = {0};

// The image drawn by the library as a picture (DrawRendered): decoded once, as far as it
// shows, and drawn from that in every strip; no strip decodes its part again.
void FillRendered(fz_context* ctx, GdiDevice* d, fz_image* image, fz_matrix ctm, float alpha, fz_color_params params,
                  int maxSide)
{
    const fz_rect area = fz_transform_rect(fz_unit_rect, ctm);
    const fz_irect shown = fz_round_rect(WithinClip(d, area));
    fz_image* decoded = nullptr;
    fz_matrix pre = fz_identity;
    fz_var(decoded);
    fz_try(ctx)
    {
        DrawRendered(ctx, d, area, maxSide, [&](fz_device* draw, fz_matrix to) {
            const fz_matrix m = fz_concat(ctm, to);
            // The first strip's matrix is the picture's, but for its place: shown as the picture has it.
            if (!decoded)
                decoded = DecodedFor(ctx, image, m, fz_round_rect(fz_transform_rect(fz_rect_from_irect(shown), to)), &pre);
            fz_fill_image(ctx, draw, decoded, fz_concat(pre, m), alpha, params);
        });
    }
    fz_always(ctx) fz_drop_image(ctx, decoded);
    fz_catch(ctx) fz_rethrow(ctx);
}

void FillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params params)
{
    GdiDevice* d = Dev(dev);
    if (d->masking)
        return;
    const bool upright = std::fabs(ctm.b) < 1e-4f * std::fabs(ctm.a) && std::fabs(ctm.c) < 1e-4f * std::fabs(ctm.d) &&
                         ctm.a > 0 && ctm.d > 0;
    if (!upright) {
        FillRendered(ctx, d, image, ctm, alpha, params, kMaxRendered);
        return;
    }
    // An image of more pixels than it covers on the device goes at the device's resolution,
    // the part of it within the clip: no more than the printer can print.
    if (float(image->w) > std::ceil(ctm.a) || float(image->h) > std::ceil(ctm.d)) {
        FillRendered(ctx, d, image, ctm, alpha, params, kMaxDeviceImage);
        return;
    }
    fz_pixmap* pix = PixmapOrNull(ctx, image, ctm, params, true);
    if (!pix)
        return;
    const RECT dst{Px(ctm.e), Px(ctm.f), Px(ctm.e + ctm.a), Px(ctm.f + ctm.d)};
    try {
        if (dst.right > dst.left && dst.bottom > dst.top)
            DrawCovered(ctx, d, pix, dst, ctm);
    } catch (...) {
        fz_drop_pixmap(ctx, pix);
        throw;
    }
    fz_drop_pixmap(ctx, pix);
}

void FillImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                   const float* colour, float alpha, fz_color_params params)
{
    GdiDevice* d = Dev(dev);
    if (d->masking)
        return;
    const COLORREF paint = PaintOf(ctx, d, cs, colour, alpha, params);
    // A mask of more samples than the device pixels it covers is taken at their resolution.
    const fz_rect drawn = fz_transform_rect(fz_unit_rect, ctm);
    if (double(image->w) * image->h > double(drawn.x1 - drawn.x0) * double(drawn.y1 - drawn.y0) * 1.5) {
        fz_pixmap* cover = CoverageOrNull(ctx, d, drawn, [&](fz_device* draw) {
            fz_fill_image_mask(ctx, draw, image, ctm, fz_device_gray(ctx), kBlack, 1, params);
        });
        if (cover)
            FillFigures(d, CoverageFigures(ctx, cover), true, paint);
        return;
    }
    fz_pixmap* pix = PixmapOrNull(ctx, image, ctm, params, false);
    if (!pix)
        return;
    Figures f;
    try {
        f = MaskFigures(pix->samples + pix->n - 1, pix->w, pix->h, pix->stride, pix->n, ctm);
    } catch (...) {
        fz_drop_pixmap(ctx, pix);
        throw;
    }
    fz_drop_pixmap(ctx, pix);
    FillFigures(d, f, true, paint);
}

void FillShade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params params)
{
    GdiDevice* d = Dev(dev);
    if (d->masking)
        return;
    // A shading without bounds fills the clip.
    DrawRendered(ctx, d, fz_bound_shade(ctx, shade, ctm), kMaxRendered, [&](fz_device* draw, fz_matrix to) {
        fz_fill_shade(ctx, draw, shade, fz_concat(ctm, to), alpha, params);
    });
}

// --- Text -----------------------------------------------------------------------------

// Characters that stand for several letters (ligatures) as those letters, for fonts that
// only have the letters.
std::u16string LettersOf(int ucs)
{
    switch (ucs) {
    case 0xFB00: return u"ff";
    case 0xFB01: return u"fi";
    case 0xFB02: return u"fl";
    case 0xFB03: return u"ffi";
    case 0xFB04: return u"ffl";
    case 0xFB05:
    case 0xFB06: return u"st";
    default: break;
    }
    std::u16string s;
    if (ucs >= 0x10000) {
        const int v = ucs - 0x10000;
        s += char16_t(0xD800 + (v >> 10));
        s += char16_t(0xDC00 + (v & 0x3FF));
    } else {
        s += char16_t(ucs);
    }
    return s;
}

// Whether a character code names a character: not a missing one, not a private-use code
// that a symbol font without a character map hands over.
bool IsCharacter(int ucs)
{
    return ucs > 0x1F && ucs != 0xFFFD && ucs <= 0x10FFFF && !(ucs >= 0xE000 && ucs <= 0xF8FF) &&
           !(ucs >= 0xD800 && ucs <= 0xDFFF);
}

// The face a printer font stands in for: the document's family when it is a face a printing
// system knows by name (the base faces, which the driver's substitution table maps), else the
// usual face of its kind (serif, fixed pitch, sans serif), as a program printing the document
// asks the system's font mapper. Its style from its name ("-Bold", ",Italic", "Slant") or flags.
std::u16string FaceOf(fz_context* ctx, fz_font* font, bool* bold, bool* italic)
{
    std::string s = fz_font_name(ctx, font);
    if (s.size() > 7 && s[6] == '+')
        s = s.substr(7);
    std::string lower = s;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto has = [&](const char* w) { return lower.find(w) != std::string::npos; };
    const size_t cut = s.find_first_of("-,");
    const std::string family = lower.substr(0, cut);
    if (has("bold") || has("black") || has("heavy") || has("semibold") || family.rfind("cmbx", 0) == 0)
        *bold = true;
    if (has("italic") || has("oblique") || has("slant") || family.rfind("cmti", 0) == 0 ||
        family.rfind("cmsl", 0) == 0 || family.rfind("cmbxti", 0) == 0)
        *italic = true;
    static const char* const kKnown[] = {"times",  "helvetica", "courier", "arial", "timesnewroman", "couriernew",
                                         "symbol", "verdana",   "tahoma",  "georgia"};
    std::string bare;
    for (char c : family)
        if (c != ' ')
            bare += c;
    for (const char* k : kKnown)
        if (bare == k) {
            std::u16string face;
            for (char c : s.substr(0, std::min(cut, size_t(LF_FACESIZE - 1))))
                face += char16_t(static_cast<unsigned char>(c));
            return face;
        }
    const bool mono = fz_font_is_monospaced(ctx, font) || has("mono") || has("courier") || has("cmtt") ||
                      has("typewriter") || has("consola");
    if (mono)
        return u"Courier New";
    if (has("sans") || has("sanl") || has("helv") || has("arial") || has("gothic") || has("grotesk") ||
        has("verdana") || has("calibri") || has("dejavusans") || has("lato"))
        return u"Arial";
    const bool serif = has("roman") || has("rom") || has("times") || has("serif") || family.rfind("cm", 0) == 0 ||
                       has("georgia") || has("garamond") || has("palatino") || has("palladio") || has("minion") ||
                       has("cambria") || has("century") || has("bookman") || has("schlbk") || has("utopia") ||
                       has("charter") || fz_font_is_serif(ctx, font);
    return serif ? u"Times New Roman" : u"Arial";
}

void UseFont(GdiDevice* d, const std::u16string& face, LONG height, LONG angle, bool bold, bool italic)
{
    Font& f = d->font;
    if (f.handle && f.face == face && f.height == height && f.angle == angle && f.bold == bold && f.italic == italic)
        return;
    LOGFONTW lf{};
    lf.lfHeight = -height;
    lf.lfEscapement = lf.lfOrientation = angle;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = italic ? 1 : 0;
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HFONT font = CreateFontIndirectW(&lf);
    SelectObject(d->dc, font);
    if (f.handle)
        DeleteObject(f.handle);
    f = Font{face, height, angle, bold, italic, font};
}

// Whether the printer's font engine draws glyph `index` of the document's own face at the
// height and angle the text goes at: a glyph it cannot load or render would reach the printer
// as a code with no glyph behind it (nothing printed, or another glyph), so it goes as its
// outline instead.
bool EngineDraws(GdiDevice* d, const PrivateFace* own, LONG height, LONG angle, bool bold, bool italic, UINT index)
{
    auto& known = d->fonts->drawn;
    const auto key = std::make_tuple(own, height, angle, index);
    if (auto it = known.find(key); it != known.end())
        return it->second;
    UseFont(d, own->face, height, angle, bold, italic);
    static const MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS metrics{};
    const bool drawn =
        GetGlyphOutlineW(d->dc, index, GGO_METRICS | GGO_GLYPH_INDEX, &metrics, 0, nullptr, &kIdentity) != GDI_ERROR;
    if (known.size() >= PrivateFonts::kDrawnKept)
        known.clear();
    known.emplace(key, drawn);
    return drawn;
}

// One glyph of a run: its characters and its place along the baseline.
struct Glyph {
    std::u16string text;
    double along;
};

// A run of glyphs as text: characters, or glyph indices of the face (`indices`).
void ShowRun(GdiDevice* d, const std::vector<Glyph>& run, fz_point origin, double last, bool indices)
{
    std::u16string text;
    std::vector<INT> dx;
    double at = 0;
    LONG placed = 0;
    for (size_t i = 0; i < run.size(); ++i) {
        const double next = i + 1 < run.size() ? run[i + 1].along : run[i].along + last;
        const double advance = next - run[i].along;
        const std::u16string& t = run[i].text;
        // A glyph of several letters shares its advance by the printer font's widths.
        std::vector<double> share(t.size(), 1.0 / double(t.size()));
        if (t.size() > 1) {
            double sum = 0;
            std::vector<double> widths;
            for (char16_t c : t) {
                SIZE s{};
                GetTextExtentPoint32W(d->dc, &c, 1, &s);
                widths.push_back(double(std::max<LONG>(s.cx, 1)));
                sum += widths.back();
            }
            for (size_t k = 0; k < t.size(); ++k)
                share[k] = widths[k] / sum;
        }
        for (size_t k = 0; k < t.size(); ++k) {
            at += advance * share[k];
            const LONG to = LONG(std::lround(at));
            dx.push_back(INT(to - placed));
            placed = to;
        }
        text += t;
    }
    ExtTextOutW(d->dc, Px(origin.x), Px(origin.y), indices ? ETO_GLYPH_INDEX : 0, nullptr,
                reinterpret_cast<LPCWSTR>(text.c_str()), UINT(text.size()), dx.data());
}

// A glyph as its outline (or, for a Type 3 glyph, its own drawing), filled or stroked.
void DrawOutline(fz_context* ctx, GdiDevice* d, fz_font* font, int gid, fz_matrix trm, fz_matrix ctm, COLORREF colour,
                 const fz_stroke_state* stroke, fz_colorspace* cs, const float* v, float alpha, fz_color_params params)
{
    if (fz_font_t3_procs(ctx, font)) {
        (void)cs, (void)v, (void)alpha, (void)params;
        // A glyph that declares only its shape (no colour of its own) is painted in the text's.
        const bool tinted = d->tinted, takesColour = font->t3flags && gid >= 0 && gid < 256 &&
                                                     (font->t3flags[gid] & FZ_DEVFLAG_MASK) != 0;
        const COLORREF tint = d->tint;
        if (takesColour)
            d->tinted = true, d->tint = colour;
        fz_try(ctx) fz_run_t3_glyph(ctx, font, gid, fz_concat(trm, ctm), &d->base);
        fz_catch(ctx) fz_warn(ctx, "cannot draw glyph %d: %s", gid, fz_caught_message(ctx));
        d->tinted = tinted, d->tint = tint;
        return;
    }
    fz_path* path = OutlineOrNull(ctx, font, gid, trm);
    if (!path)
        return;
    const Figures f = FiguresOf(ctx, path, ctm);
    fz_drop_path(ctx, path);
    if (stroke)
        StrokeFigures(d, f, stroke, ctm, colour);
    else
        FillFigures(d, f, false, colour);
}

// The characters of item i of a span: its own and those of the items after it that continue its
// glyph (a ligature), ligature characters as their letters.
std::u16string LettersAt(const fz_text_span* span, int i)
{
    std::u16string letters = IsCharacter(span->items[i].ucs) ? LettersOf(span->items[i].ucs) : u"";
    for (int k = i + 1; k < span->len && span->items[k].gid < 0; ++k)
        if (IsCharacter(span->items[k].ucs))
            letters += LettersOf(span->items[k].ucs);
    return letters;
}

// How a glyph goes: as its characters in the face (the face maps them to the glyph itself, or
// they are a ligature's letters the face has), as its glyph index in the document's own face,
// or as its outline.
enum class Way { Characters, Index, Outline };

void DrawText(fz_context* ctx, GdiDevice* d, const fz_text* text, fz_matrix ctm, fz_colorspace* cs, const float* v,
              float alpha, fz_color_params params, const fz_stroke_state* stroke)
{
    if (d->masking)
        return;
    const COLORREF colour = ColourOf(ctx, cs, v, alpha, params);
    SetTextColor(d->dc, colour);
    SetBkMode(d->dc, TRANSPARENT);
    SetTextAlign(d->dc, TA_BASELINE);
    for (const fz_text_span* span = text->head; span; span = span->next) {
        fz_matrix m = span->trm;
        m.e = m.f = 0;
        const fz_matrix g = fz_concat(m, ctm);
        const double size = std::sqrt(double(g.a) * g.a + double(g.b) * g.b);
        // Text as text when its glyphs are upright or turned, not slanted, mirrored or stretched;
        // horizontal writing only.
        const bool plain = !stroke && !span->wmode && size >= 0.5 && std::fabs(g.a + g.d) <= 0.01 * size &&
                           std::fabs(g.b - g.c) <= 0.01 * size && !fz_font_t3_procs(ctx, span->font);
        const double ux = g.a / size, uy = g.b / size;  // the baseline's direction
        const LONG height = std::max<LONG>(1, LONG(std::lround(size)));
        const LONG angle = LONG(std::lround(std::atan2(-uy, ux) * 1800 / M_PI));
        // The document's own font when it embeds one, else the face a printer font stands in for.
        const PrivateFace* own = plain ? PrivateFaceOf(ctx, d->fonts, span->font) : nullptr;
        bool bold = fz_font_is_bold(ctx, span->font) != 0, italic = fz_font_is_italic(ctx, span->font) != 0;
        std::u16string face;
        if (own)
            face = own->face, bold = own->bold, italic = own->italic;
        else
            face = FaceOf(ctx, span->font, &bold, &italic);
        // In the document's own face, the glyph each character is.
        std::u16string asked;
        std::vector<WORD> found;
        if (own) {
            for (int i = 0; i < span->len; ++i)
                if (span->items[i].gid >= 0)
                    asked += LettersAt(span, i);
            found.resize(asked.size());
            UseFont(d, face, height, angle, bold, italic);
            if (asked.empty() || GetGlyphIndicesW(d->dc, reinterpret_cast<LPCWSTR>(asked.c_str()), int(asked.size()),
                                                  found.data(), GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR)
                std::fill(found.begin(), found.end(), WORD(0xFFFF));
        }
        // Where the page can show anything: a glyph of the document's own face whose ink lies
        // wholly outside prints nothing and is dropped before the engine is asked whether it
        // draws it, which renders the glyph (tens of megabytes for one of a poster's letters).
        RECT reach{};
        const bool bounded = own && GetClipBox(d->dc, &reach) == SIMPLEREGION;
        size_t at = 0;  // into asked
        std::vector<Glyph> run;
        bool indices = false;  // what the run holds
        fz_point origin{};
        double lastAdvance = 0;
        auto flush = [&]() {
            if (run.empty())
                return;
            UseFont(d, face, height, angle, bold, italic);
            ShowRun(d, run, origin, lastAdvance, indices);
            run.clear();
        };
        for (int i = 0; i < span->len; ++i) {
            const fz_text_item& it = span->items[i];
            if (it.gid < 0)
                continue;  // taken with the glyph before
            const std::u16string letters = LettersAt(span, i);
            if (bounded && !InkMayReach(ctx, span->font, it.gid, fz_matrix{span->trm.a, span->trm.b, span->trm.c,
                                                                           span->trm.d, it.x, it.y},
                                        ctm, reach, std::min<LONG>(height / 16, 1 << 20) + 2)) {
                at += letters.size();
                continue;
            }
            Way way = Way::Outline;
            if (plain && !own && !letters.empty()) {
                way = Way::Characters;
            } else if (own) {
                bool mapped = !letters.empty();
                for (size_t k = 0; k < letters.size(); ++k)
                    mapped = mapped && found[at + k] != 0xFFFF &&
                             (letters.size() > 1 || found[at + k] == WORD(it.gid));
                way = mapped ? Way::Characters : it.gid < own->glyphs && it.gid <= 0xFFFF ? Way::Index : Way::Outline;
                // Every glyph the face shows for it drawn by the printer's engine, or its outline.
                if (way == Way::Index && !EngineDraws(d, own, height, angle, bold, italic, UINT(it.gid)))
                    way = Way::Outline;
                for (size_t k = 0; way == Way::Characters && k < letters.size(); ++k)
                    if (!EngineDraws(d, own, height, angle, bold, italic, found[at + k]))
                        way = Way::Outline;
            }
            at += letters.size();
            if (way == Way::Outline) {
                flush();
                fz_matrix trm = span->trm;
                trm.e = it.x, trm.f = it.y;
                DrawOutline(ctx, d, span->font, it.gid, trm, ctm, colour, stroke, cs, v, alpha, params);
                continue;
            }
            const fz_point p = fz_transform_point_xy(it.x, it.y, ctm);
            const double dxp = p.x - origin.x, dyp = p.y - origin.y;
            const double along = dxp * ux + dyp * uy, off = -dxp * uy + dyp * ux;
            const bool byIndex = way == Way::Index;
            if (!run.empty() && (std::fabs(off) > 0.5 || byIndex != indices))
                flush();
            indices = byIndex;
            std::u16string units = byIndex ? std::u16string(1, char16_t(it.gid)) : letters;
            if (run.empty()) {
                origin = p;
                run.push_back(Glyph{std::move(units), 0});
            } else {
                run.push_back(Glyph{std::move(units), along});
            }
            lastAdvance = AdvanceOrZero(ctx, span->font, it.gid) * size;
        }
        flush();
    }
}

// --- Device entries --------------------------------------------------------------------

void DevFillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_colorspace* cs,
                 const float* v, float alpha, fz_color_params params)
{
    FillFigures(Dev(dev), FiguresOf(ctx, path, ctm), evenOdd != 0, PaintOf(ctx, Dev(dev), cs, v, alpha, params));
}

void DevStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                   fz_colorspace* cs, const float* v, float alpha, fz_color_params params)
{
    StrokeFigures(Dev(dev), FiguresOf(ctx, path, ctm), stroke, ctm, PaintOf(ctx, Dev(dev), cs, v, alpha, params));
}

void DevClipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_rect)
{
    PushFigures(Dev(dev), FiguresOf(ctx, path, ctm), evenOdd != 0);
}

// A clip the context cannot take as a path (a stroke's outline, an image's mask): the shape
// the library draws at the device's resolution, as figures; its bounds when it cannot be drawn.
void PushCoverage(fz_context* ctx, GdiDevice* d, fz_pixmap* cover, fz_rect bounds)
{
    if (!cover) {
        PushRect(d, WithinClip(d, bounds));
        return;
    }
    Figures f = CoverageFigures(ctx, cover);
    if (f.kinds.empty())
        PushRect(d, fz_empty_rect);
    else
        PushFigures(d, std::move(f), true);
}

void DevClipStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_rect)
{
    GdiDevice* d = Dev(dev);
    const fz_rect bounds = fz_bound_path(ctx, path, stroke, ctm);
    fz_pixmap* cover = CoverageOrNull(ctx, d, bounds, [&](fz_device* draw) {
        fz_stroke_path(ctx, draw, path, stroke, ctm, fz_device_gray(ctx), kBlack, 1, fz_default_color_params);
    });
    PushCoverage(ctx, d, cover, bounds);
}

void DevClipImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect)
{
    GdiDevice* d = Dev(dev);
    const fz_rect bounds = fz_transform_rect(fz_unit_rect, ctm);
    fz_pixmap* cover = CoverageOrNull(ctx, d, bounds, [&](fz_device* draw) {
        fz_fill_image_mask(ctx, draw, image, ctm, fz_device_gray(ctx), kBlack, 1, fz_default_color_params);
    });
    PushCoverage(ctx, d, cover, bounds);
}

void DevFillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs, const float* v,
                 float alpha, fz_color_params params)
{
    DrawText(ctx, Dev(dev), text, ctm, cs, v, alpha, params, nullptr);
}

void DevStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                   fz_colorspace* cs, const float* v, float alpha, fz_color_params params)
{
    DrawText(ctx, Dev(dev), text, ctm, cs, v, alpha, params, stroke);
}

// Text as a clip: the outlines of its glyphs.
Figures TextFigures(fz_context* ctx, const fz_text* text, fz_matrix ctm)
{
    Figures all;
    for (const fz_text_span* span = text->head; span; span = span->next)
        for (int i = 0; i < span->len; ++i) {
            const fz_text_item& it = span->items[i];
            if (it.gid < 0)
                continue;
            fz_matrix trm = span->trm;
            trm.e = it.x, trm.f = it.y;
            fz_path* path = OutlineOrNull(ctx, span->font, it.gid, trm);
            if (!path)
                continue;
            const Figures f = FiguresOf(ctx, path, ctm);
            fz_drop_path(ctx, path);
            all.points.insert(all.points.end(), f.points.begin(), f.points.end());
            all.kinds.insert(all.kinds.end(), f.kinds.begin(), f.kinds.end());
            all.bounds = fz_union_rect(all.bounds, f.bounds);
        }
    return all;
}

void DevClipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect)
{
    Figures f = TextFigures(ctx, text, ctm);
    if (f.kinds.empty())
        PushRect(Dev(dev), fz_empty_rect);
    else
        PushFigures(Dev(dev), std::move(f), false);
}

void DevClipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                       fz_rect)
{
    GdiDevice* d = Dev(dev);
    const fz_rect bounds = fz_bound_text(ctx, text, stroke, ctm);
    fz_pixmap* cover = CoverageOrNull(ctx, d, bounds, [&](fz_device* draw) {
        fz_stroke_text(ctx, draw, text, stroke, ctm, fz_device_gray(ctx), kBlack, 1, fz_default_color_params);
    });
    PushCoverage(ctx, d, cover, bounds);
}

void DevPopClip(fz_context*, fz_device* dev)
{
    GdiDevice* d = Dev(dev);
    if (!d->clips.empty())
        d->clips.pop_back();
    ApplyClips(d);
}

// A soft mask: its drawing is not the page's; what it masks is drawn within its area (the
// pop_clip that ends it pops that area).
void DevBeginMask(fz_context*, fz_device* dev, fz_rect area, int, fz_colorspace*, const float*, fz_color_params)
{
    GdiDevice* d = Dev(dev);
    ++d->masking;
    Clip c;
    c.box = true;
    c.rect = RECT{Px(area.x0), Px(area.y0), Px(area.x1), Px(area.y1)};
    d->clips.push_back(std::move(c));
}

void DevEndMask(fz_context*, fz_device* dev)
{
    GdiDevice* d = Dev(dev);
    if (d->masking)
        --d->masking;
    ApplyClips(d);
}

// --- Tiling patterns -------------------------------------------------------------------

// While a cell is recorded, every entry hands its call to the recording.
GdiDevice* Rec(fz_device* dev) { return Dev(dev); }

void RecFillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int eo, fz_matrix ctm, fz_colorspace* cs,
                 const float* v, float a, fz_color_params p)
{
    fz_fill_path(ctx, Rec(dev)->cell, path, eo, ctm, cs, v, a, p);
}
void RecStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* st, fz_matrix ctm,
                   fz_colorspace* cs, const float* v, float a, fz_color_params p)
{
    fz_stroke_path(ctx, Rec(dev)->cell, path, st, ctm, cs, v, a, p);
}
void RecClipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int eo, fz_matrix ctm, fz_rect sc)
{
    fz_clip_path(ctx, Rec(dev)->cell, path, eo, ctm, sc);
}
void RecClipStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* st, fz_matrix ctm,
                       fz_rect sc)
{
    fz_clip_stroke_path(ctx, Rec(dev)->cell, path, st, ctm, sc);
}
void RecFillText(fz_context* ctx, fz_device* dev, const fz_text* t, fz_matrix ctm, fz_colorspace* cs, const float* v,
                 float a, fz_color_params p)
{
    fz_fill_text(ctx, Rec(dev)->cell, t, ctm, cs, v, a, p);
}
void RecStrokeText(fz_context* ctx, fz_device* dev, const fz_text* t, const fz_stroke_state* st, fz_matrix ctm,
                   fz_colorspace* cs, const float* v, float a, fz_color_params p)
{
    fz_stroke_text(ctx, Rec(dev)->cell, t, st, ctm, cs, v, a, p);
}
void RecClipText(fz_context* ctx, fz_device* dev, const fz_text* t, fz_matrix ctm, fz_rect sc)
{
    fz_clip_text(ctx, Rec(dev)->cell, t, ctm, sc);
}
void RecClipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* t, const fz_stroke_state* st, fz_matrix ctm,
                       fz_rect sc)
{
    fz_clip_stroke_text(ctx, Rec(dev)->cell, t, st, ctm, sc);
}
void RecFillShade(fz_context* ctx, fz_device* dev, fz_shade* sh, fz_matrix ctm, float a, fz_color_params p)
{
    fz_fill_shade(ctx, Rec(dev)->cell, sh, ctm, a, p);
}
void RecFillImage(fz_context* ctx, fz_device* dev, fz_image* im, fz_matrix ctm, float a, fz_color_params p)
{
    fz_fill_image(ctx, Rec(dev)->cell, im, ctm, a, p);
}
void RecFillImageMask(fz_context* ctx, fz_device* dev, fz_image* im, fz_matrix ctm, fz_colorspace* cs, const float* v,
                      float a, fz_color_params p)
{
    fz_fill_image_mask(ctx, Rec(dev)->cell, im, ctm, cs, v, a, p);
}
void RecClipImageMask(fz_context* ctx, fz_device* dev, fz_image* im, fz_matrix ctm, fz_rect sc)
{
    fz_clip_image_mask(ctx, Rec(dev)->cell, im, ctm, sc);
}
void RecPopClip(fz_context* ctx, fz_device* dev) { fz_pop_clip(ctx, Rec(dev)->cell); }
void RecBeginMask(fz_context* ctx, fz_device* dev, fz_rect area, int lum, fz_colorspace* cs, const float* bc,
                  fz_color_params p)
{
    fz_begin_mask(ctx, Rec(dev)->cell, area, lum, cs, bc, p);
}
void RecEndMask(fz_context* ctx, fz_device* dev) { fz_end_mask(ctx, Rec(dev)->cell); }

void DevEndTile(fz_context* ctx, fz_device* dev);
int DevBeginTile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep, fz_matrix ctm,
                 int id)
{
    GdiDevice* d = Dev(dev);
    if (d->cellDepth++ > 0) {
        fz_begin_tile_id(ctx, d->cell, area, view, xstep, ystep, ctm, id);
        return 0;
    }
    d->cellList = fz_new_display_list(ctx, fz_infinite_rect);
    d->cell = fz_new_list_device(ctx, d->cellList);
    d->cellArea = area, d->cellView = view, d->xstep = xstep, d->ystep = ystep, d->cellCtm = ctm;
    fz_device& b = d->base;
    d->drawing = b;
    b.fill_path = RecFillPath, b.stroke_path = RecStrokePath, b.clip_path = RecClipPath;
    b.clip_stroke_path = RecClipStrokePath, b.fill_text = RecFillText, b.stroke_text = RecStrokeText;
    b.clip_text = RecClipText, b.clip_stroke_text = RecClipStrokeText, b.fill_shade = RecFillShade;
    b.fill_image = RecFillImage, b.fill_image_mask = RecFillImageMask, b.clip_image_mask = RecClipImageMask;
    b.pop_clip = RecPopClip, b.begin_mask = RecBeginMask, b.end_mask = RecEndMask;
    return 0;  // the cell's drawing follows, into the recording
}

// The most cells drawn one by one for a pattern; a finer pattern is drawn as a picture.
constexpr int kMaxCells = 4096;

void DevEndTile(fz_context* ctx, fz_device* dev)
{
    GdiDevice* d = Dev(dev);
    if (d->cellDepth == 0)
        return;
    if (--d->cellDepth > 0) {
        fz_end_tile(ctx, d->cell);
        return;
    }
    // Back to drawing, then each cell that meets the area, moved by its steps in the
    // pattern's space, clipped to the area.
    const fz_device drawing = d->drawing;
    fz_device& b = d->base;
    b.fill_path = drawing.fill_path, b.stroke_path = drawing.stroke_path, b.clip_path = drawing.clip_path;
    b.clip_stroke_path = drawing.clip_stroke_path, b.fill_text = drawing.fill_text, b.stroke_text = drawing.stroke_text;
    b.clip_text = drawing.clip_text, b.clip_stroke_text = drawing.clip_stroke_text, b.fill_shade = drawing.fill_shade;
    b.fill_image = drawing.fill_image, b.fill_image_mask = drawing.fill_image_mask;
    b.clip_image_mask = drawing.clip_image_mask, b.pop_clip = drawing.pop_clip, b.begin_mask = drawing.begin_mask;
    b.end_mask = drawing.end_mask;
    fz_display_list* list = d->cellList;
    fz_device* cell = d->cell;
    d->cellList = nullptr, d->cell = nullptr;
    fz_try(ctx)
    {
        fz_close_device(ctx, cell);
        // The area, the cell's view and its steps are in the pattern's space.
        const fz_matrix inv = fz_invert_matrix(d->cellCtm);
        const fz_rect r = d->cellArea;
        const float xs = std::fabs(d->xstep), ys = std::fabs(d->ystep);
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        if (xs > 1e-3f)
            x0 = int(std::ceil((r.x0 - d->cellView.x1) / xs)), x1 = int(std::floor((r.x1 - d->cellView.x0) / xs));
        if (ys > 1e-3f)
            y0 = int(std::ceil((r.y0 - d->cellView.y1) / ys)), y1 = int(std::floor((r.y1 - d->cellView.y0) / ys));
        const fz_rect filled = fz_transform_rect(d->cellArea, d->cellCtm);
        if (x1 < x0 || y1 < y0) {
            // No cell meets the area.
        } else if (double(x1 - x0 + 1) * double(y1 - y0 + 1) > kMaxCells) {
            const fz_rect area = d->cellArea, view = d->cellView;
            const float xstep = d->xstep, ystep = d->ystep;
            const fz_matrix cellCtm = d->cellCtm;
            DrawRendered(ctx, d, filled, kMaxRendered, [&](fz_device* draw, fz_matrix to) {
                fz_begin_tile(ctx, draw, area, view, xstep, ystep, fz_concat(cellCtm, to));
                fz_run_display_list(ctx, list, draw, to, fz_infinite_rect, nullptr);
                fz_end_tile(ctx, draw);
            });
        } else {
            PushRect(d, filled);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const fz_matrix at = fz_concat(fz_concat(inv, fz_translate(x * xs, y * ys)), d->cellCtm);
                    fz_run_display_list(ctx, list, &d->base, at, fz_infinite_rect, nullptr);
                }
            DevPopClip(ctx, &d->base);
        }
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, cell);
        fz_drop_display_list(ctx, list);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

void DevClose(fz_context*, fz_device* dev)
{
    GdiDevice* d = Dev(dev);
    d->clips.clear();
    SelectClipRgn(d->dc, nullptr);
}

void DevDrop(fz_context* ctx, fz_device* dev)
{
    GdiDevice* d = Dev(dev);
    fz_drop_device(ctx, d->cell);
    fz_drop_display_list(ctx, d->cellList);
    if (d->font.handle) {
        SelectObject(d->dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(d->font.handle);
    }
    d->clips.~vector();
    d->font.~Font();
}

}  // namespace

fz_device* NewGdiDevice(fz_context* ctx, HDC dc, PrivateFonts* fonts)
{
    auto* d = reinterpret_cast<GdiDevice*>(fz_new_device_of_size(ctx, int(sizeof(GdiDevice))));
    new (&d->clips) std::vector<Clip>();
    new (&d->font) Font();
    d->dc = dc;
    d->fonts = fonts;
    fz_device& b = d->base;
    b.close_device = Guard<DevClose>::Call;
    b.drop_device = DevDrop;
    b.fill_path = Guard<DevFillPath>::Call;
    b.stroke_path = Guard<DevStrokePath>::Call;
    b.clip_path = Guard<DevClipPath>::Call;
    b.clip_stroke_path = Guard<DevClipStrokePath>::Call;
    b.fill_text = Guard<DevFillText>::Call;
    b.stroke_text = Guard<DevStrokeText>::Call;
    b.clip_text = Guard<DevClipText>::Call;
    b.clip_stroke_text = Guard<DevClipStrokeText>::Call;
    b.fill_shade = Guard<FillShade>::Call;
    b.fill_image = Guard<FillImage>::Call;
    b.fill_image_mask = Guard<FillImageMask>::Call;
    b.clip_image_mask = Guard<DevClipImageMask>::Call;
    b.pop_clip = Guard<DevPopClip>::Call;
    b.begin_mask = Guard<DevBeginMask>::Call;
    b.end_mask = Guard<DevEndMask>::Call;
    b.begin_tile = Guard<DevBeginTile>::Call;
    b.end_tile = Guard<DevEndTile>::Call;
    return &d->base;
}
