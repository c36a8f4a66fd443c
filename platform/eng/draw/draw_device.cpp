// Drawing that a driver hands back on its own device surface. The engine cannot read such a
// surface, so it draws the call on two scratch bitmaps laid over different backgrounds: a
// pixel that comes out the same on both was painted whatever lay below, and such pixels go
// to the driver as solid rectangles through its DrvBitBlt, which draws those itself. Pixels
// whose result depends on what lay below cannot be given to the driver this way and are left.
#include <mutex>
#include <unordered_map>
#include <vector>

#include "draw_engine.h"

namespace hxt::eng {
namespace {

constexpr ULONG kBackA = 0x000000, kBackB = 0xFFFFFF;
constexpr ROP4 kPatCopy = 0xF0F0;

struct BitBltTable {
    std::mutex lock;
    std::unordered_map<HDEV, PFN_DrvBitBlt> fns;
};

BitBltTable& BitBltOf()
{
    static auto* t = new BitBltTable;
    return *t;
}

struct Run {
    LONG x0, x1;
    ULONG color;
    LONG top;
};

BOOL SendRect(PFN_DrvBitBlt bitBlt, SURFOBJ* trg, const Run& run, LONG bottom)
{
    RECTL rect{run.x0, run.top, run.x1, bottom};
    BRUSHOBJ brush{run.color, nullptr, 0};
    POINTL origin{0, 0};
    return bitBlt(trg, nullptr, nullptr, nullptr, nullptr, &rect, nullptr, nullptr, &brush, &origin, kPatCopy);
}

struct Scratch {
    HSURF handle = nullptr;
    SURFOBJ* so = nullptr;
    explicit Scratch(SIZEL size)
    {
        const LONG stride = LONG((size_t(size.cx) * 3 + 3) & ~size_t(3));
        handle = reinterpret_cast<HSURF>(EngCreateBitmap(size, stride, BMF_24BPP, BMF_TOPDOWN, nullptr));
        so = handle ? EngLockSurface(handle) : nullptr;
    }
    ~Scratch()
    {
        if (so)
            EngUnlockSurface(so);
        if (handle)
            EngDeleteSurface(handle);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

}  // namespace

void SetDriverBitBlt(HDEV hdev, PFN_DrvBitBlt bitBlt)
{
    std::lock_guard g(BitBltOf().lock);
    if (bitBlt)
        BitBltOf().fns[hdev] = bitBlt;
    else
        BitBltOf().fns.erase(hdev);
}

PFN_DrvBitBlt DriverBitBlt(HDEV hdev)
{
    std::lock_guard g(BitBltOf().lock);
    auto it = BitBltOf().fns.find(hdev);
    return it == BitBltOf().fns.end() ? nullptr : it->second;
}

BOOL DrawThroughDriver(SURFOBJ* trg, const RECTL& bounds, const std::function<BOOL(SURFOBJ*)>& draw)
{
    PFN_DrvBitBlt bitBlt = DriverBitBlt(trg->hdev);
    RECTL area;
    if (!bitBlt || !IntersectRect(bounds, SurfaceRect(trg), &area))
        return TRUE;
    Scratch a(trg->sizlBitmap), b(trg->sizlBitmap);
    if (!a.so || !b.so)
        return FALSE;
    for (LONG y = area.top; y < area.bottom; ++y) {
        FillSpan(a.so, y, area.left, area.right, kBackA);
        FillSpan(b.so, y, area.left, area.right, kBackB);
    }
    if (!draw(a.so) || !draw(b.so))
        return FALSE;
    // Runs of one colour per row; a run continuing the same run of the row above grows it.
    std::vector<Run> open, next;
    BOOL ok = TRUE;
    for (LONG y = area.top; ok && y < area.bottom; ++y) {
        next.clear();
        size_t carried = 0;
        for (LONG x = area.left; x < area.right;) {
            const ULONG c = ReadPixel(a.so, x, y);
            if (c != ReadPixel(b.so, x, y)) {
                ++x;
                continue;
            }
            LONG end = x + 1;
            while (end < area.right && ReadPixel(a.so, end, y) == c && ReadPixel(b.so, end, y) == c)
                ++end;
            Run run{x, end, c, y};
            for (Run& o : open)
                if (o.top >= 0 && o.x0 == x && o.x1 == end && o.color == c) {
                    run.top = o.top;
                    o.top = -1;  // carried on
                    ++carried;
                    break;
                }
            next.push_back(run);
            x = end;
        }
        for (const Run& o : open)
            if (ok && o.top >= 0)
                ok = SendRect(bitBlt, trg, o, y);
        open.swap(next);
    }
    for (const Run& o : open)
        if (ok)
            ok = SendRect(bitBlt, trg, o, area.bottom);
    return ok;
}

}  // namespace hxt::eng
