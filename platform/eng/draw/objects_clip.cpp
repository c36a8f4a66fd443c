// Clip objects: regions of non-overlapping rectangles, their enumeration in batches and
// their outline as a path.
#include <algorithm>

#include "draw_engine.h"

namespace hxt::eng {
namespace {

Live<Clip>& Clips()
{
    static auto* live = new Live<Clip>;
    return *live;
}

ULONG NextUniq()
{
    // The counter is shared across threads, so the mutex keeps each returned value distinct. The
    // first value returned is 1.
    static std::mutex lock;
    static ULONG uniq = 0;
    std::lock_guard g(lock);
    return ++uniq;
}

struct Span {
    LONG x0, x1;
};

// Merged x spans of the rectangles that cover the row band [y0, y1).
std::vector<Span> SpansAt(const std::vector<RECTL>& rects, LONG y0, LONG y1)
{
    std::vector<Span> spans;
    for (const RECTL& r : rects)
        if (r.top <= y0 && r.bottom >= y1 && r.left < r.right)
            spans.push_back({r.left, r.right});
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.x0 < b.x0; });
    std::vector<Span> merged;
    for (const Span& s : spans) {
        if (!merged.empty() && s.x0 <= merged.back().x1)
            merged.back().x1 = std::max(merged.back().x1, s.x1);
        else
            merged.push_back(s);
    }
    return merged;
}

bool SameSpans(const std::vector<Span>& a, const std::vector<Span>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x0 != b[i].x0 || a[i].x1 != b[i].x1)
            return false;
    return true;
}

// Bands of rows with their spans into rectangles, merging equal neighbouring bands.
struct BandBuilder {
    std::vector<RECTL> out;
    std::vector<Span> prev;
    LONG prevTop = 0, prevBottom = 0;
    // A band is merged into the previous one only when the two touch (prevBottom == y0) and have
    // identical spans. A gap or any change of spans starts a new band.
    void Add(LONG y0, LONG y1, std::vector<Span> spans)
    {
        if (!prev.empty() && prevBottom == y0 && SameSpans(prev, spans)) {
            prevBottom = y1;
            return;
        }
        Flush();
        prev = std::move(spans);
        prevTop = y0;
        prevBottom = y1;
    }
    // Each span of the pending band becomes one rectangle, so the output is non-overlapping, band
    // by band from the top down, and left to right inside a band.
    void Flush()
    {
        for (const Span& s : prev)
            out.push_back(RECTL{s.x0, prevTop, s.x1, prevBottom});
        prev.clear();
    }
};

bool Contains(const RECTL& outer, const RECTL& inner)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The stored order is already top-down and left to right, so CD_ANY and CD_RIGHTDOWN return it
// unchanged. The other directions sort by top and then by left. The stable sort keeps ties in
// their stored order.
std::vector<RECTL> Ordered(const std::vector<RECTL>& rects, ULONG direction)
{
    std::vector<RECTL> v = rects;
    bool up = direction == CD_RIGHTUP || direction == CD_LEFTUP;
    bool left = direction == CD_LEFTDOWN || direction == CD_LEFTUP;
    if (direction == CD_ANY || direction == CD_RIGHTDOWN)
        return v;
    std::stable_sort(v.begin(), v.end(), [&](const RECTL& a, const RECTL& b) {
        if (a.top != b.top)
            return up ? a.top > b.top : a.top < b.top;
        return left ? a.left > b.left : a.left < b.left;
    });
    return v;
}

}  // namespace

bool EmptyRect(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

// On an empty intersection, out is set to the zero rectangle and false is returned.
bool IntersectRect(const RECTL& a, const RECTL& b, RECTL* out)
{
    RECTL r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (EmptyRect(r)) {
        *out = RECTL{0, 0, 0, 0};
        return false;
    }
    *out = r;
    return true;
}

// Every distinct top and bottom edge splits the plane into bands, and each band holds the merged
// spans of the rectangles covering it. For example, {0,0,10,10} and {5,5,15,15} give three bands:
// [0,10) for rows 0 to 5, [0,15) for rows 5 to 10 and [5,15) for rows 10 to 15.
std::vector<RECTL> UnionOfRects(const std::vector<RECTL>& rects)
{
    std::vector<LONG> ys;
    for (const RECTL& r : rects)
        if (!EmptyRect(r)) {
            ys.push_back(r.top);
            ys.push_back(r.bottom);
        }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    BandBuilder b;
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        std::vector<Span> spans = SpansAt(rects, ys[i], ys[i + 1]);
        // An uncovered band ends the pending band, so bands on either side of a gap are never
        // joined.
        if (spans.empty()) {
            b.Flush();
            continue;
        }
        b.Add(ys[i], ys[i + 1], std::move(spans));
    }
    b.Flush();
    return b.out;
}

// Every pair of rectangles is intersected, and the pieces are passed back through UnionOfRects, so
// the result is in the same banded form.
std::vector<RECTL> IntersectRegion(const std::vector<RECTL>& a, const std::vector<RECTL>& b)
{
    std::vector<RECTL> pieces;
    for (const RECTL& x : a)
        for (const RECTL& y : b) {
            RECTL r;
            if (IntersectRect(x, y, &r))
                pieces.push_back(r);
        }
    return UnionOfRects(pieces);
}

// The path is filled into a pixel mask inside its pixel bounds limited to limit. Each row's runs
// of covered pixels become one-row bands, and equal neighbouring rows are merged. A path that is
// empty or lies outside the limit gives an empty region, and so does a failed fill, which has
// already set the last error.
std::vector<RECTL> RegionOfPath(PATHOBJ* po, bool winding, const RECTL& limit)
{
    std::vector<PathRecord> records = PathRecords(po);
    RECTL box;
    if (records.empty() || !IntersectRect(PathPixelBounds(records, 0), limit, &box))
        return {};
    Coverage cov;
    if (!FillCoverage(records, winding, box, &cov))
        return {};
    BandBuilder b;
    for (LONG y = box.top; y < box.bottom; ++y) {
        std::vector<Span> spans;
        for (LONG x = box.left; x < box.right;) {
            if (!cov.At(x, y)) {
                ++x;
                continue;
            }
            LONG x0 = x;
            while (x < box.right && cov.At(x, y))
                ++x;
            spans.push_back({x0, x});
        }
        if (spans.empty()) {
            b.Flush();
            continue;
        }
        b.Add(y, y + 1, std::move(spans));
    }
    b.Flush();
    return b.out;
}

Clip* ClipOf(CLIPOBJ* co) { return Clips().Find(co); }

CLIPOBJ* MakeClip(const std::vector<RECTL>& region, const RECTL& target, const RECTL& drawBounds)
{
    auto* c = new Clip;
    // The region is normalized and cut to target before the bounds and complexity are worked out
    // from it.
    c->rects = IntersectRegion(UnionOfRects(region), {target});
    c->draw = drawBounds;
    CLIPOBJ& co = c->co;
    co.iUniq = NextUniq();
    co.iMode = TC_RECTANGLES;
    if (c->rects.empty()) {
        // Nothing visible: a rectangle clip that holds no pixel.
        co.iDComplexity = DC_RECT;
        co.iFComplexity = FC_RECT;
        co.rclBounds = RECTL{0, 0, 0, 0};
    } else {
        RECTL b = c->rects.front();
        for (const RECTL& r : c->rects) {
            b.left = std::min(b.left, r.left);
            b.top = std::min(b.top, r.top);
            b.right = std::max(b.right, r.right);
            b.bottom = std::max(b.bottom, r.bottom);
        }
        co.rclBounds = b;
        if (c->rects.size() == 1) {
            // One rectangle that holds all of drawBounds clips nothing from the drawing, so it is
            // reported as trivial.
            co.iDComplexity = Contains(b, drawBounds) ? DC_TRIVIAL : DC_RECT;
            co.iFComplexity = FC_RECT;
        } else {
            co.iDComplexity = DC_COMPLEX;
            co.iFComplexity = c->rects.size() <= 4 ? FC_RECT4 : FC_COMPLEX;
        }
    }
    // The enumeration order starts out as the stored order, for callers that enumerate without
    // calling CLIPOBJ_cEnumStart.
    c->order = c->rects;
    Clips().Add(&c->co, c);
    return &c->co;
}

void FreeClip(CLIPOBJ* co) { delete Clips().Remove(co); }

// A null clip or a trivial one gives just the bounds cut to the surface. Clips made here give
// their region cut to that area. Other clip objects are handled only as a single rectangle
// (DC_RECT) using rclBounds, and anything else gives no rectangles.
std::vector<RECTL> ClipRects(CLIPOBJ* co, const RECTL& bounds, SIZEL size)
{
    RECTL area;
    if (!IntersectRect(bounds, RECTL{0, 0, size.cx, size.cy}, &area))
        return {};
    if (!co || co->iDComplexity == DC_TRIVIAL)
        return {area};
    if (Clip* c = ClipOf(co))
        return IntersectRegion(c->rects, {area});
    RECTL r;
    if (co->iDComplexity == DC_RECT && IntersectRect(co->rclBounds, area, &r))
        return {r};
    return {};
}

}  // namespace hxt::eng

using namespace hxt::eng;

extern "C" {

// The new clip holds no pixel and is reported as DC_RECT with zero bounds.
CLIPOBJ* EngCreateClip() { return MakeClip({}, RECTL{0, 0, 0, 0}, RECTL{0, 0, 0, 0}); }

void EngDeleteClip(CLIPOBJ* co) { FreeClip(co); }

// The rectangle list is prepared and the read position reset for CLIPOBJ_bEnum. It returns the
// count, or 0xFFFFFFFF for an unknown clip, for any type other than rectangles, or when a nonzero
// limit is smaller than the count.
ULONG CLIPOBJ_cEnumStart(CLIPOBJ* co, BOOL all, ULONG type, ULONG direction, ULONG limit)
{
    Clip* c = ClipOf(co);
    if (!c || type != CT_RECTANGLES)
        return 0xFFFFFFFF;
    std::vector<RECTL> rects = c->rects;
    if (co->iDComplexity == DC_TRIVIAL)
        rects = {co->rclBounds};
    else if (!all && !EmptyRect(c->draw))
        rects = IntersectRegion(rects, {c->draw});
    c->order = Ordered(rects, direction);
    c->enumAt = 0;
    ULONG n = ULONG(c->order.size());
    return limit && n > limit ? 0xFFFFFFFF : n;
}

BOOL CLIPOBJ_bEnum(CLIPOBJ* co, ULONG size, ULONG* buffer)
{
    Clip* c = ClipOf(co);
    // The buffer must at least hold the count, which is set to 0 before anything else.
    if (!buffer || size < sizeof(ULONG))
        return FALSE;
    auto* e = reinterpret_cast<ENUMRECTS*>(buffer);
    e->c = 0;
    if (!c)
        return FALSE;
    // The rectangles that fit after the header are written in each call. For example, a size of
    // offsetof(ENUMRECTS, arcl) + 2 * sizeof(RECTL) gives 2 rectangles per call. TRUE means more
    // remain.
    size_t room = (size - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
    while (room-- > 0 && c->enumAt < c->order.size())
        e->arcl[e->c++] = c->order[c->enumAt++];
    return c->enumAt < c->order.size();
}

PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* co)
{
    Clip* c = ClipOf(co);
    if (!c)
        return nullptr;
    // Each rectangle becomes a closed figure that starts at its top-left corner and runs through
    // top-right, bottom-right and bottom-left. A trivial clip gives only its bounds.
    std::vector<RECTL> rects = co->iDComplexity == DC_TRIVIAL ? std::vector<RECTL>{co->rclBounds} : c->rects;
    PATHOBJ* po = EngCreatePath();
    for (const RECTL& r : rects) {
        POINTFIX pts[3] = {{LTOFX(r.right), LTOFX(r.top)}, {LTOFX(r.right), LTOFX(r.bottom)},
                           {LTOFX(r.left), LTOFX(r.bottom)}};
        PATHOBJ_bMoveTo(po, POINTFIX{LTOFX(r.left), LTOFX(r.top)});
        PATHOBJ_bPolyLineTo(po, pts, 3);
        PATHOBJ_bCloseFigure(po);
    }
    return po;
}

}  // extern "C"
