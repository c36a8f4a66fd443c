// Turning a band for the paper. The engine draws the page upright, but the printer takes
// its rows across the sheet as it is fed, so a landscape, turned or half-turned page has
// each finished band turned by 90, 180 or 270 degrees into the output rectangle the paper
// sees, with white wherever the band does not reach. The turn is one walk over the output
// with a fixed step through the source per output pixel and per output row (a turn is a
// pure change of those two steps); it goes in square tiles, so that the few source lines a
// tile reads stay in the cache while it writes its output lines, and an AVX-512 or AVX2
// kernel takes the same walk where the processor has it and runs it faster (turn_kernel()).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "render/page/banddata.h"
#include "render/raster/raster.h"
#include "render/raster/turn_kernel.h"
#include "common/cpu.h"

namespace {

// Pixels of a square tile: the source lines one tile reads stay in the cache while its
// output lines are written.
constexpr LONG kTile = 32;

void CopyTurned(BYTE* out, size_t outStride, const BYTE* src, ptrdiff_t rowStep, ptrdiff_t colStep, LONG rows,
                LONG cols)
{
    for (LONG r0 = 0; r0 < rows; r0 += kTile) {
        const LONG r1 = std::min(rows, r0 + kTile);
        for (LONG c0 = 0; c0 < cols; c0 += kTile) {
            const LONG c1 = std::min(cols, c0 + kTile);
            for (LONG r = r0; r < r1; ++r) {
                BYTE* d = out + size_t(r) * outStride + size_t(c0) * 3;
                const BYTE* s = src + r * rowStep + c0 * colStep;
                for (LONG c = c0; c < c1; ++c, d += 3, s += colStep) {
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                }
            }
        }
    }
}

}  // namespace

#if defined(__x86_64__)
void turn_avx2(BYTE* out, size_t outStride, const BYTE* src, ptrdiff_t rowStep, ptrdiff_t colStep, LONG rows,
               LONG cols);
void turn_avx512(BYTE* out, size_t outStride, const BYTE* src, ptrdiff_t rowStep, ptrdiff_t colStep, LONG rows,
                 LONG cols);
#endif

const hxtcpu::BuildList<TURNKERNELINFO>& turn_kernels()
{
    static const hxtcpu::BuildList<TURNKERNELINFO> builds = [] {
        hxtcpu::BuildList<TURNKERNELINFO> v = {{"portable", CopyTurned}};
#if defined(__x86_64__)
        if (hxtcpu::HasAvx2())
            v.push_back({"avx2", turn_avx2});
        if (hxtcpu::HasAvx512Vbmi())
            v.push_back({"avx512", turn_avx512});
#endif
        return v;
    }();
    return builds;
}

namespace {

// The build turn_kernel() uses: timed on a band of 96 x 96 pixels turned by 90 degrees.
const TURNKERNELINFO& ChosenTurn()
{
    static const TURNKERNELINFO& chosen = []() -> const TURNKERNELINFO& {
        const hxtcpu::BuildList<TURNKERNELINFO>& k = turn_kernels();
        constexpr LONG n = 96;
        std::vector<BYTE> src(size_t(n) * n * 3), out(src.size());
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = BYTE(i * 31);
        // Output row r is source column r read upwards from the last row.
        const BYTE* first = src.data() + size_t(n - 1) * n * 3;
        return k[hxtcpu::FastestBuild(k.size(), [&](size_t i) {
            for (int rep = 0; rep < 4; ++rep)
                k[i].kernel(out.data(), size_t(n) * 3, first, 3, -ptrdiff_t(n) * 3, n, n);
        })];
    }();
    return chosen;
}

}  // namespace

TURNKERNEL turn_kernel() { return ChosenTurn().kernel; }

TURNKERNEL turn_kernel_portable() { return CopyTurned; }

const char* turn_kernel_name() { return ChosenTurn().name; }

LONG ConvertOutputBandData(PDEV* pdev, BYTE* out, const RECTL* outRect, const BYTE* bits, const RECTL* bandRect,
                           LONG stride)
{
    const LONG angle = pdev->rotation;
    if (angle != 90 && angle != 180 && angle != 270)
        return 0;
    const LONG ow = outRect->right - outRect->left, oh = outRect->bottom - outRect->top;
    if (ow <= 0 || oh <= 0)
        return 1;
    const size_t outStride = RasterRowBytes(ow);

    // The band on the sheet, and the part of it the output covers.
    const PAGEFRAME frame = BandPageFrame(pdev);
    const LONG bx = bandRect->left + frame.left, by = bandRect->top + frame.top;
    RECTL in{0, 0, 0, 0};
    if (!(pdev->flags & PDEVF_FAILED)) {
        const RECTL turned = PageRectOnSheet(pdev, *bandRect);
        in = {std::max(turned.left, outRect->left), std::max(turned.top, outRect->top),
              std::min(turned.right, outRect->right), std::min(turned.bottom, outRect->bottom)};
    }
    if (in.right <= in.left || in.bottom <= in.top) {
        std::memset(out, 0xFF, outStride * size_t(oh));
        return 1;
    }

    // White around the turned band.
    const LONG top = in.top - outRect->top, bottom = in.bottom - outRect->top;
    const LONG left = in.left - outRect->left, right = in.right - outRect->left;
    std::memset(out, 0xFF, outStride * size_t(top));
    std::memset(out + outStride * size_t(bottom), 0xFF, outStride * size_t(oh - bottom));
    for (LONG r = top; r < bottom; ++r) {
        BYTE* line = out + outStride * size_t(r);
        std::memset(line, 0xFF, size_t(left) * 3);
        std::memset(line + size_t(right) * 3, 0xFF, outStride - size_t(right) * 3);
    }

    // Source pixel of the output's first pixel (in.left, in.top) and the steps along an
    // output row (column step) and down the output (row step). A pixel (x, y) of the page
    // lands at (y, w - 1 - x) turned by 90, (w - 1 - x, h - 1 - y) by 180 and (h - 1 - y, x)
    // by 270, w x h being the page's frame.
    const LONG w = frame.width, h = frame.height;
    const ptrdiff_t px = 3, line = stride;
    LONG sx = 0, sy = 0;
    ptrdiff_t rowStep = 0, colStep = 0;
    switch (angle) {
    case 90:
        sx = w - 1 - in.top - bx, sy = in.left - by;
        rowStep = -px, colStep = line;
        break;
    case 180:
        sx = w - 1 - in.left - bx, sy = h - 1 - in.top - by;
        rowStep = -line, colStep = -px;
        break;
    default:
        sx = in.top - bx, sy = h - 1 - in.left - by;
        rowStep = px, colStep = -line;
        break;
    }
    const BYTE* first = bits + ptrdiff_t(sy) * line + ptrdiff_t(sx) * px;
    turn_kernel()(out + outStride * size_t(top) + size_t(left) * 3, outStride, first, rowStep, colStep, bottom - top,
               right - left);
    return 1;
}
