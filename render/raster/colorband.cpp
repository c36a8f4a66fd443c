// The colour library's two stage calls on a piece of a band, within the limits of its
// record: the halftoners serve lines of at most 2432 pixels (ordered dither, the width of
// its threshold matrix) or 5196 pixels (error diffusion, the length of its error lines),
// so a wider band is converted in strips whose planes are joined again.
#include <algorithm>
#include <cstring>

#include "entry/colorlib.h"
#include "render/raster/bandpath.h"
#include "render/raster/raster.h"

namespace {

constexpr LONG kMaxLibraryBand = kVayo3MaxBand;
constexpr LONG kDitherWidth = kVayo3DitherWidth;
constexpr LONG kDiffusionWidth = kVayo3MaxNedWidth;

size_t WorkLineBytes(LONG width) { return (size_t(width) * 2 + 3) & ~size_t(3); }

// Widest line the record's halftoner takes.
LONG HalftoneWidth(const tagCMMInfo& ci)
{
    switch (ci.wHalftone) {
    case 0: return kDitherWidth;
    case 1:
    case 2: return kDiffusionWidth;
    default: return kMaxLibraryBand;
    }
}

// Strips start on whole plane words, so their planes join byte for byte.
LONG StripWidth(const tagCMMInfo& ci) { return HalftoneWidth(ci) / 32 * 32; }

// The whole piece in one call pair, its planes written back over its own rows.
bool FitsInPlace(const BANDPATH& bp, LONG stride, LONG lines)
{
    const LONG w = bp.columns;
    return w <= HalftoneWidth(bp.pdev->cmmInfo) && lines <= kMaxLibraryBand && size_t(stride) == RasterRowBytes(w) &&
           size_t(bp.planes) * WorkLineBytes(w) * size_t(lines) <= bp.workBytes &&
           size_t(bp.planes) * PlaneLineBytes(w) <= size_t(stride);
}

void Run(PDEV* pdev, BYTE* rgb, BYTE* work, BYTE* planes, LONG width, LONG lines, LONG yOrigin)
{
    tagCMMInfo& ci = pdev->cmmInfo;
    ci.wInAlign = 4;
    ci.wWidth = WORD(width);
    ci.wLines = WORD(lines);
    ci.wOutAlign = 4;
    ci.wYOrigin = WORD(yOrigin);
    pdev->vayo3Execution(rgb, reinterpret_cast<WORD*>(work), &ci);
    pdev->vayo3Halftone(reinterpret_cast<WORD*>(work), planes, &ci);
}

// Strip by strip, each in as many line chunks as the work buffer holds: the strip's rows
// (copied unless they are the whole rows), its 12-bit band and its planes side by side.
// The joined planes go to `out`.
bool RunStrips(BANDPATH& bp, BYTE* rgb, LONG stride, LONG lines, LONG yOrigin, BYTE* out)
{
    PDEV* pdev = bp.pdev;
    tagCMMInfo& ci = pdev->cmmInfo;
    const LONG width = bp.columns, step = std::max<LONG>(StripWidth(ci), 32);
    const size_t lineBytes = PlaneLineBytes(width), planeBytes = lineBytes * size_t(lines);
    const size_t planes = size_t(bp.planes);
    std::memset(out, 0, planeBytes * planes);

    WORD offsets[6];
    std::memcpy(offsets, ci.wShadeOffset, sizeof offsets);
    bool ok = true;
    for (LONG x0 = 0; ok && x0 < width; x0 += step) {
        const LONG sw = std::min(step, width - x0);
        const bool copy = sw != width || size_t(stride) != RasterRowBytes(width);
        const size_t rgbBytes = copy ? RasterRowBytes(sw) : 0, stripLine = PlaneLineBytes(sw);
        const size_t perLine = rgbBytes + planes * (WorkLineBytes(sw) + stripLine);
        const LONG chunk = LONG(std::min<size_t>({size_t(lines), bp.workBytes / perLine, size_t(kMaxLibraryBand)}));
        if (chunk <= 0) {
            ok = false;
            break;
        }
        // Each ink's shading row is read from the strip's first column on.
        for (int k = 0; k < 6; ++k)
            ci.wShadeOffset[k] = WORD(std::min<LONG>(offsets[k] + x0, 0xFFFF));
        BYTE* twelve = bp.work + rgbBytes * size_t(chunk);
        BYTE* strip = twelve + planes * WorkLineBytes(sw) * size_t(chunk);
        for (LONG l0 = 0; l0 < lines; l0 += chunk) {
            const LONG n = std::min(chunk, lines - l0);
            BYTE* in = rgb + ptrdiff_t(l0) * stride;
            if (copy) {
                for (LONG i = 0; i < n; ++i)
                    std::memcpy(bp.work + rgbBytes * size_t(i), in + ptrdiff_t(i) * stride + size_t(x0) * 3,
                                size_t(sw) * 3);
                in = bp.work;
            }
            Run(pdev, in, twelve, strip, sw, n, yOrigin + l0);
            const size_t used = (size_t(sw) + 7) / 8;
            for (size_t p = 0; p < planes; ++p)
                for (LONG i = 0; i < n; ++i)
                    std::memcpy(out + p * planeBytes + size_t(l0 + i) * lineBytes + size_t(x0) / 8,
                                strip + (p * size_t(n) + size_t(i)) * stripLine, used);
        }
    }
    std::memcpy(ci.wShadeOffset, offsets, sizeof offsets);
    return ok;
}

}  // namespace

const BYTE* ConvertPiece(BANDPATH& bp, BYTE* rgb, LONG stride, LONG lines, LONG yOrigin)
{
    PDEV* pdev = bp.pdev;
    if (!pdev->vayo3Execution || !pdev->vayo3Halftone || bp.columns <= 0 || lines <= 0)
        return nullptr;
    const BYTE* planes = nullptr;
    LockColorLibrary();
    if (FitsInPlace(bp, stride, lines)) {
        Run(pdev, rgb, bp.work, rgb, bp.columns, lines, yOrigin);
        planes = rgb;
    } else {
        BYTE* out = bp.spare + (bp.mask ? PlaneLineBytes(bp.columns) * size_t(lines) : 0);
        if (RunStrips(bp, rgb, stride, lines, yOrigin, out))
            planes = out;
    }
    UnlockColorLibrary();
    return planes;
}

bool ConvertRows(BANDPATH& bp, BYTE* rgb, LONG lines, LONG yOrigin, BYTE* work, BYTE* planes)
{
    PDEV* pdev = bp.pdev;
    if (!pdev->vayo3Execution || !pdev->vayo3Halftone || bp.columns <= 0 || lines <= 0 ||
        bp.columns > HalftoneWidth(pdev->cmmInfo) || lines > kMaxLibraryBand)
        return false;
    Run(pdev, rgb, work, planes, bp.columns, lines, yOrigin);
    return true;
}

BYTE* PlanesPlace(const BANDPATH& bp, BYTE* rgb, LONG stride, LONG lines)
{
    if (FitsInPlace(bp, stride, lines))
        return rgb;
    return bp.spare ? bp.spare + (bp.mask ? PlaneLineBytes(bp.columns) * size_t(lines) : 0) : nullptr;
}

LONG PieceLineLimit(const BANDPATH& bp, LONG lines, LONG stride)
{
    const size_t lineBytes = PlaneLineBytes(bp.width), rowLine = PlaneLineBytes(bp.columns);
    const size_t planes = size_t(bp.planes);
    auto fits = [&](LONG n) {
        const size_t slot = PackedPlaneBytes(lineBytes * size_t(n)), rowPlane = rowLine * size_t(n);
        const size_t slots = bp.mask ? 7 : planes;  // the mask is compressed behind six slots
        const size_t spareNeed = (bp.mask ? rowPlane : 0) + (FitsInPlace(bp, stride, n) ? 0 : planes * rowPlane);
        return WidenedBytes(bp, n) + slot * slots <= bp.workBytes && spareNeed <= bp.spareBytes;
    };
    if (lines <= 0 || fits(lines))
        return std::max<LONG>(lines, 0);
    LONG lo = 0, hi = lines;  // fits(lo) holds (or lo is 0), fits(hi) does not
    while (hi - lo > 1) {
        const LONG mid = lo + (hi - lo) / 2;
        (fits(mid) ? lo : hi) = mid;
    }
    return lo;
}
