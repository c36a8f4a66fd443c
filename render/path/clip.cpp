// The HXL clip: none, one setclip rectangle, or an eoclip path kept as a heap copy so that
// the same clip is not sent twice.
#include <algorithm>
#include <cstring>

#include "render/hxl/emit.h"
#include "render/path/path.h"

namespace {

// The cached copy of the eoclip path in force: record headers, then all points.
struct CLIPPATHREC {
    DWORD flags;
    DWORD count;
    // Points into the point array that follows the record headers in the same heap block, so one
    // HEAPFREE of the copy releases all of it.
    POINTL* points;
};

// The rec array is sized by ClipPathBytes, not by its declared length of one; records holds the
// count that CopyPath actually filled.
struct CLIPPATH {
    DWORD records;
    DWORD points;
    CLIPPATHREC rec[1];
};

// Bytes for a copy: the header up to rec, one CLIPPATHREC per record, then one POINTL per point;
// for 2 records and 8 points that is offsetof(CLIPPATH, rec) plus 2 record headers plus 64 bytes
// of points.
size_t ClipPathBytes(DWORD records, DWORD points)
{
    return offsetof(CLIPPATH, rec) + sizeof(CLIPPATHREC) * records + sizeof(POINTL) * points;
}

// Empty unless both spans are positive, so a zeroed cache and the all -1 marker both count as
// empty.
bool RectEmpty(const RECTL& r) { return !(r.left < r.right && r.top < r.bottom); }

// All -1 is the marker HXL_eoclip stores in the rectangle cache; HXL_cliprectl never caches it,
// because it handles empty rectangles before caching.
bool EoclipInForce(const RECTL& r) { return r.left == -1 && r.top == -1 && r.right == -1 && r.bottom == -1; }

// Counts the path's records and points and compares them with the copy, never reading
// beyond the copy's records. TRUE when they match.
bool SameAsCopy(PATHOBJ* path, const CLIPPATH* copy, DWORD* records, DWORD* points)
{
    // A null copy makes the result false, but the loop still runs so the caller gets the counts it
    // needs for CopyPath.
    bool same = copy != nullptr;
    *records = *points = 0;
    PATHDATA pd;
    PATHOBJ_vEnumStart(path);
    BOOL more = TRUE;
    while (more) {
        more = PATHOBJ_bEnum(path, &pd);
        // The last call may report no points and no more records; that call is not counted as a
        // record.
        if (pd.count == 0 && !more)
            break;
        // Counting goes on after a mismatch and past the copy's records, so the totals describe
        // the whole path.
        if (same && *records < copy->records) {
            const CLIPPATHREC& r = copy->rec[*records];
            same = r.flags == pd.flags && r.count == pd.count;
            for (ULONG i = 0; same && i < pd.count; ++i)
                same = r.points[i].x == FixToLong(pd.pptfx[i].x) && r.points[i].y == FixToLong(pd.pptfx[i].y);
        } else {
            same = false;
        }
        ++*records;
        *points += pd.count;
    }
    // A path with extra records already mismatched in the loop; this test catches a path with
    // fewer records than the copy.
    return same && copy->records == *records;
}

CLIPPATH* CopyPath(PDEV* pdev, PATHOBJ* path, DWORD records, DWORD points)
{
    auto* copy = static_cast<CLIPPATH*>(HEAPALLOC(pdev->heap, ClipPathBytes(records, points)));
    if (!copy)
        return nullptr;
    copy->records = records;
    copy->points = points;
    // The points begin right after the last record header.
    auto* pts = reinterpret_cast<POINTL*>(copy->rec + records);
    DWORD r = 0, used = 0;
    PATHDATA pd;
    PATHOBJ_vEnumStart(path);
    BOOL more = TRUE;
    while (more && r < records) {
        more = PATHOBJ_bEnum(path, &pd);
        if (pd.count == 0 && !more)
            break;
        // Stops if the path yields more points than were counted, so the array is never overrun;
        // records is then set to what was filled.
        if (used + pd.count > points)
            break;
        copy->rec[r] = CLIPPATHREC{DWORD(pd.flags), DWORD(pd.count), pts + used};
        for (ULONG i = 0; i < pd.count; ++i)
            pts[used + i] = POINTL{FixToLong(pd.pptfx[i].x), FixToLong(pd.pptfx[i].y)};
        used += pd.count;
        ++r;
    }
    copy->records = r;
    return copy;
}

}  // namespace

BOOL HXL_cliprectl(PDEV* pdev, const RECTL* rect)
{
    RECTL& cached = pdev->hxl.cache.clip;
    // Removing the clip writes resetclip only while an eoclip or a setclip rectangle is in force.
    if (!rect || RectEmpty(*rect)) {
        if (EoclipInForce(cached) || !RectEmpty(cached))
            return HXL_resetclip(pdev, nullptr);  // also empties the cached rectangle
        return (pdev->flags & PDEVF_FAILED) ? FALSE : TRUE;
    }
    // The rectangle is already cached, so nothing is written and the result reflects only the
    // device failure flag.
    if (std::memcmp(&cached, rect, sizeof cached) == 0)
        return (pdev->flags & PDEVF_FAILED) ? FALSE : TRUE;
    cached = *rect;
    return HXL_setclip(pdev, rect->left, rect->top, rect->right, rect->bottom);
}

BOOL HXL_eoclip(PDEV* pdev, PATHOBJ* path)
{
    if (!path)
        return FALSE;
    HXLCACHE& cache = pdev->hxl.cache;
    DWORD records = 0, points = 0;
    const bool inForce = EoclipInForce(cache.clip);
    // In force and equal to the copy, so nothing is sent. When in force but different, this call
    // has already counted records and points.
    if (inForce && SameAsCopy(path, static_cast<const CLIPPATH*>(cache.clipPath), &records, &points))
        return (pdev->flags & PDEVF_FAILED) ? FALSE : TRUE;
    // Otherwise the counts come from a pass with no copy.
    if (!inForce)
        SameAsCopy(path, nullptr, &records, &points);
    // Without a copy nothing is written, and the clip in force stays as it is known.
    CLIPPATH* copy = CopyPath(pdev, path, records, points);
    if (!copy)
        return FALSE;
    HEAPFREE(pdev->heap, cache.clipPath);
    cache.clipPath = nullptr;
    // The marker is set before writing, so even after a failed write a later HXL_cliprectl call
    // sends resetclip.
    cache.clip = RECTL{-1, -1, -1, -1};
    BOOL segments = FALSE;
    // stroke is FALSE, so the clip path is written the same way a fill path would be.
    if (!DrvCommonPath(pdev, path, FALSE, &segments)) {
        HEAPFREE(pdev->heap, copy);
        return FALSE;
    }
    if (!hxlw::Simple(pdev, hxl::kEoClip, "eoclip()\r\n", nullptr)) {
        HEAPFREE(pdev->heap, copy);
        return FALSE;
    }
    // The copy is kept only once eoclip has been written; on either failure clipPath stays null
    // and the next eoclip sends the path again.
    cache.clipPath = copy;
    return TRUE;
}

ULONG flDoClipObj(PDEV* pdev, CLIPOBJ* clip, const RECTL* bounds)
{
    // No clip, so any clip in force is removed; the result of HXL_cliprectl is not passed on.
    if (!clip || clip->iDComplexity == DC_TRIVIAL) {
        HXL_cliprectl(pdev, nullptr);
        return kClipInForce;
    }
    if (clip->iDComplexity == DC_RECT) {
        const RECTL& c = clip->rclBounds;
        // When the drawing's bounds lie inside the clip rectangle, no clip is needed. For example,
        // bounds 20,20,80,80 inside 10,10,100,100 removes the clip, while 0,0,200,200 sets it.
        const bool inside = bounds && bounds->left >= c.left && bounds->top >= c.top && bounds->right <= c.right &&
                            bounds->bottom <= c.bottom;
        HXL_cliprectl(pdev, inside ? nullptr : &c);
        return kClipInForce;
    }
    // Any other complexity returns 0, so the caller draws once per rectangle.
    if (clip->iDComplexity != DC_COMPLEX)
        return 0;
    PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
    if (!path)
        return 0;
    const BOOL ok = HXL_eoclip(pdev, path);
    // The path from CLIPOBJ_ppoGetPath is deleted here whether or not eoclip succeeded; the cached
    // copy holds its own points.
    EngDeletePath(path);
    return ok ? kClipInForce : 0;
}

BOOL EnumClipRects(PDEV* pdev, CLIPOBJ* clip, const RECTL* target, PFN_ClipRect fn, void* context)
{
    if (!clip || clip->iDComplexity != DC_COMPLEX)
        return FALSE;
    // The header up to arcl plus 51 rectangles of 16 bytes: 4 + 816 = 820.
    constexpr size_t kBytes = offsetof(ENUMRECTS, arcl) + sizeof(RECTL) * kClipBatch;
    static_assert(kBytes == 820);
    auto* batch = static_cast<ENUMRECTS*>(HEAPALLOC(pdev->heap, kBytes));
    if (!batch)
        return FALSE;
    CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
    BOOL ok = TRUE, more = TRUE;
    while (ok && more) {
        more = CLIPOBJ_bEnum(clip, ULONG(kBytes), reinterpret_cast<ULONG*>(batch));
        // The i < kClipBatch bound keeps a count larger than the buffer from reading past it.
        for (ULONG i = 0; ok && i < batch->c && i < kClipBatch; ++i) {
            RECTL r = batch->arcl[i];
            if (target) {
                // Each rectangle is cut to the target; for example, 0,0,50,50 against
                // 20,20,200,200 gives 20,20,50,50. Rectangles left empty are skipped.
                r = RECTL{std::max(r.left, target->left), std::max(r.top, target->top),
                          std::min(r.right, target->right), std::min(r.bottom, target->bottom)};
            }
            if (!RectEmpty(r))
                ok = fn(pdev, r, context);
        }
        // A device failure ends the loop after this batch, even if fn kept returning TRUE.
        if (pdev->flags & PDEVF_FAILED)
            ok = FALSE;
    }
    HEAPFREE(pdev->heap, batch);
    return ok;
}

RECTL PathBounds(PATHOBJ* path)
{
    RECTFX fx{};
    PATHOBJ_vGetBounds(path, &fx);
    // Each edge is floored to a whole pixel.
    return RECTL{FixToLong(fx.xLeft), FixToLong(fx.yTop), FixToLong(fx.xRight), FixToLong(fx.yBottom)};
}
