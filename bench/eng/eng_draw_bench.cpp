// The engine drawing one band of an A4 page at 600 dpi (4960 x 256, 24 bits per pixel):
// erasing, rectangle fills, a filled and stroked ellipse, a stretched image and a line of text.
#include <benchmark/benchmark.h>

#include <memory>

#include "eng_draw_control.h"
#include "win/gdihost.h"

namespace {

using namespace hxt::gdihost;

constexpr LONG kWidth = 4960, kBand = 256;

struct Band {
    HSURF h = nullptr;
    SURFOBJ* so = nullptr;
    Band()
    {
        h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{kWidth, kBand}, ((kWidth * 3 + 3) / 4) * 4, BMF_24BPP, BMF_TOPDOWN, nullptr));
        so = EngLockSurface(h);
    }
    ~Band()
    {
        EngUnlockSurface(so);
        EngDeleteSurface(h);
    }
};

void Run(benchmark::State& state, const Page& page)
{
    Band band;
    for (auto _ : state) {
        EngEraseSurface(band.so, nullptr, 0xFFFFFF);
        PlayPage(page, band.so, POINTL{0, 0});
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kBand * 3);
}

void Erase(benchmark::State& state) { Run(state, Page{}); }

void Fills(benchmark::State& state)
{
    Page page;
    page.ops.push_back(FillRectOp({0, 0, kWidth, kBand}, SolidBrush(Rgb(200, 220, 255))));
    page.ops.push_back(FillRectOp({100, 20, 4800, 200}, HatchBrush(HS_DIAGCROSS, 0)));
    page.ops.push_back(FillRectOp({200, 40, 4700, 180}, SolidBrush(0), 0x5A));
    Run(state, page);
}

void Paths(benchmark::State& state)
{
    Page page;
    page.ops.push_back(FillStrokePathOp(EllipsePath({-500, -300, 5400, 600}), SolidBrush(Rgb(255, 200, 0)), Pen(12, 0)));
    page.ops.push_back(StrokePathOp(PagePath().MoveTo(0, 0).LineTo(kWidth, kBand), Pen(3, 0, PenStyle::Dash)));
    Run(state, page);
}

void Images(benchmark::State& state)
{
    auto img = std::make_shared<PageBitmap>(MakeBitmap(BMF_24BPP, 640, 32));
    for (LONG y = 0; y < 32; ++y)
        for (LONG x = 0; x < 640; ++x)
            SetPixel(*img, x, y, ULONG(x * 0x010203 + y));
    Page page;
    PageOp op = BitmapOp(img, {0, 0, kWidth, kBand});
    op.stretchMode = state.range(0) ? HALFTONE : COLORONCOLOR;
    page.ops.push_back(op);
    Run(state, page);
}

void Text(benchmark::State& state)
{
    Page page;
    page.ops.push_back(TextOp({100, 200}, u"The quick brown fox jumps over the lazy dog 0123456789", "DejaVu Sans", 150, 0));
    Run(state, page);
}

BENCHMARK(Erase);
BENCHMARK(Fills);
BENCHMARK(Paths);
BENCHMARK(Images)->Arg(0)->Arg(1);
BENCHMARK(Text);

}  // namespace

BENCHMARK_MAIN();
