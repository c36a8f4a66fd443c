// Inside the engine's drawing: the records behind the DDI objects, pixel access on engine
// bitmaps and the raster-operation core.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "eng_draw_control.h"
#include "engine.h"
#include "win/eng.h"

namespace hxt::eng {

// The live objects of one kind that the engine made, by the address of their DDI record, so
// that a foreign pointer is refused.
template <typename T>
class Live {
public:
    void Add(const void* key, T* t)
    {
        std::lock_guard g(lock_);
        map_[key] = t;
    }
    T* Remove(const void* key)
    {
        std::lock_guard g(lock_);
        auto it = map_.find(key);
        if (it == map_.end())
            return nullptr;
        T* t = it->second;
        map_.erase(it);
        return t;
    }
    T* Find(const void* key)
    {
        std::lock_guard g(lock_);
        auto it = map_.find(key);
        return it == map_.end() ? nullptr : it->second;
    }

private:
    std::mutex lock_;
    std::unordered_map<const void*, T*> map_;
};

// ---- paths
struct PathRecord {
    FLONG flags = 0;
    std::vector<POINTFIX> points;
};

struct Path {
    PATHOBJ po{};
    std::vector<PathRecord> records;
    size_t enumAt = 0;
    bool open = false;  // the last figure has not been ended yet
    POINTFIX current{};
};

Path* PathOf(PATHOBJ* po);  // nullptr for a path the engine did not make
// Records of any path object: the engine's own, or enumerated from a foreign one.
std::vector<PathRecord> PathRecords(PATHOBJ* po);

// ---- clips
struct Clip {
    CLIPOBJ co{};
    std::vector<RECTL> rects;  // non-overlapping, top to bottom
    RECTL draw{};              // bounds of the drawing the clip was made for
    std::vector<RECTL> order;  // the current enumeration
    size_t enumAt = 0;
};

Clip* ClipOf(CLIPOBJ* co);
// The rectangles a drawing inside `bounds` may touch on a surface of `size`.
std::vector<RECTL> ClipRects(CLIPOBJ* co, const RECTL& bounds, SIZEL size);

// ---- brushes
struct Brush {
    BRUSHOBJ bo{};
    SURFOBJ* pattern = nullptr;
    XLATEOBJ* xlate = nullptr;
    ULONG hatch = 0;
    SURFOBJ* target = nullptr;
    PFN_DrvRealizeBrush realize = nullptr;
    bool realizeTried = false;
    std::vector<void*> blocks;  // BRUSHOBJ_pvAllocRbrush
    LONG w = 0, h = 0;          // the engine's pattern: target indices
    std::vector<ULONG> px;
    std::vector<BYTE> fg;       // hatches: 1 where a line (the foreground) runs
};

Brush* BrushOf(BRUSHOBJ* bo);

// What a brush paints at a target pixel (origin: the brush origin).
struct PatternSource {
    ULONG solid = 0;
    const Brush* brush = nullptr;  // a pattern, else solid
    POINTL origin{};
    ULONG At(LONG x, LONG y) const;
    // Whether the foreground raster operation applies here (hatch lines; everything else).
    bool Foreground(LONG x, LONG y) const;
    bool HasBackground() const { return brush && !brush->fg.empty(); }
};
// FALSE when the brush has neither a solid colour nor an engine pattern.
bool PatternOfBrush(BRUSHOBJ* bo, POINTL* origin, PatternSource* out);

// ---- translation
ULONG Translate(XLATEOBJ* xlate, ULONG index);

// A translation object looked up once, for translating many pixels.
class Translator {
public:
    explicit Translator(XLATEOBJ* xlate);
    ULONG operator()(ULONG index) const
    {
        switch (kind_) {
        case Kind::Same: return index;
        case Kind::Table: return index < xo_->cEntries ? xo_->pulXlate[index] : 0;
        case Kind::Swap: return ((index & 0xFF) << 16) | (index & 0xFF00) | ((index >> 16) & 0xFF);
        default: return IndexOfColor(*dst_, ColorOfIndex(*src_, index));
        }
    }

private:
    enum class Kind { Same, Table, Swap, General } kind_ = Kind::Same;
    XLATEOBJ* xo_ = nullptr;
    const PaletteDesc* src_ = nullptr;
    const PaletteDesc* dst_ = nullptr;
};

// ---- drawing handed back on a device surface
// The driver's DrvBitBlt that the engine breaks such drawing down into (none: the call is
// only recorded).
PFN_DrvBitBlt DriverBitBlt(HDEV hdev);
// Draws `draw` on scratch bitmaps and hands what it painted inside bounds to the driver as
// solid rectangles; TRUE without a driver. FALSE when memory or a driver call failed.
BOOL DrawThroughDriver(SURFOBJ* trg, const RECTL& bounds, const std::function<BOOL(SURFOBJ*)>& draw);

// ---- pixels
bool IsEngineBitmap(const SURFOBJ* so);
ULONG ReadPixel(const SURFOBJ* so, LONG x, LONG y);
void WritePixel(SURFOBJ* so, LONG x, LONG y, ULONG value);
ULONG PixelMask(const SURFOBJ* so);
// Sets pixels x0 .. x1 - 1 of row y to one value.
void FillSpan(SURFOBJ* so, LONG y, LONG x0, LONG x1, ULONG value);

// The ROP3 of P (pattern), S (source), D (destination), bit by bit.
ULONG Rop3(ULONG rop, ULONG p, ULONG s, ULONG d);
// ROP2 (1..16) as the ROP3 that uses only pattern and destination.
ULONG Rop2ToRop3(ULONG rop2);
bool RopUsesSource(ULONG rop3);
bool RopUsesPattern(ULONG rop3);

bool IntersectRect(const RECTL& a, const RECTL& b, RECTL* out);
RECTL SurfaceRect(const SURFOBJ* so);
bool EmptyRect(const RECTL& r);

// An 8-bit coverage mask over `box` (255 = inside), drawn by cairo.
struct Coverage {
    RECTL box{};    // the mask's pixels
    RECTL paint{};  // the part that may be painted
    int stride = 0;
    std::vector<unsigned char> a;
    bool At(LONG x, LONG y) const
    {
        return a[size_t(y - box.top) * size_t(stride) + size_t(x - box.left)] >= 128;
    }
};

// Rasterises a path's inside or its stroke into a coverage mask over box. Stroke width in
// pixels, cairo-style dashes in pixels. FALSE when cairo fails.
bool FillCoverage(const std::vector<PathRecord>& records, bool winding, const RECTL& box, Coverage* out);
struct StrokeStyle {
    double width = 1;
    ULONG join = JOIN_ROUND;
    ULONG cap = ENDCAP_ROUND;
    double miter = 10;
    std::vector<double> dashes;
    double dashOffset = 0;
};
bool StrokeCoverage(const std::vector<PathRecord>& records, const StrokeStyle& style, const RECTL& box,
                    Coverage* out);
RECTL PathPixelBounds(const std::vector<PathRecord>& records, LONG grow);

// Applies rop3 with a pattern at every covered pixel of the clip; backRop3 where a hatch has
// no line.
void PaintCoverage(SURFOBJ* so, const Coverage& cov, CLIPOBJ* clip, const PatternSource& pat, ULONG rop3,
                   ULONG backRop3);
// The foreground and background ROP3 of a mix (a background of 0 means the foreground's).
void MixRops(MIX mix, ULONG* fore, ULONG* back);

// ---- device-surface log
void RecordCall(const test::EngDrawCall& call);

}  // namespace hxt::eng
