// The engine drawing one band of an A4 page at 600 dpi (4960 x 256, 24 bits per pixel):
// erasing, rectangle fills, a filled and stroked ellipse, a stretched image and a line of text.
// Every one of these is a time per band. Besides, a page of many text records as vector mode
// plays it (the whole page once per band, timed for all the bands of the page) and as raster
// mode does (once, on a bitmap of the whole page), both times per page, with their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_median.h"

#include "eng_draw_control.h"
#include "win/gdihost.h"

namespace {

using namespace hxt::gdihost;

constexpr LONG kWidth = 4960, kBand = 256, kPageHeight = 7016;

struct Band {
    HSURF h = nullptr;
    SURFOBJ* so = nullptr;
    explicit Band(LONG height = kBand)
    {
        h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{kWidth, height}, ((kWidth * 3 + 3) / 4) * 4, BMF_24BPP, BMF_TOPDOWN, nullptr));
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

// A page of text as a converted document gives it: lines of words, one record a word, in
// two faces, half of them with their advances given.
const Page& TextPage()
{
    static const Page page = [] {
        Page p;
        p.size = SIZEL{kWidth, kPageHeight};
        const char16_t* words[] = {u"Printing", u"text", u"in", u"vector", u"mode,", u"band", u"by", u"band:", u"0123"};
        for (LONG y = 300, line = 0; y < kPageHeight - 300; y += 60, ++line)
            for (LONG x = 300, w = 0; x < kWidth - 600; x += 420, ++w) {
                PageOp op = TextOp({x, y}, words[(line + w) % 9], w % 3 ? "DejaVu Sans" : "DejaVu Serif", 42, 0);
                op.bold = w % 5 == 0;
                if (line % 2)
                    op.advances.assign(op.text.size(), 24);
                p.ops.push_back(std::move(op));
            }
        return p;
    }();
    return page;
}

void TextPageBanded(benchmark::State& state)
{
    Band band;
    for (auto _ : state) {
        for (LONG y = 0; y < kPageHeight; y += kBand) {
            EngEraseSurface(band.so, nullptr, 0xFFFFFF);
            PlayPage(TextPage(), band.so, POINTL{0, y});
        }
        benchmark::ClobberMemory();
    }
    state.counters["records"] = double(TextPage().ops.size());
}

void TextPageWhole(benchmark::State& state)
{
    Band page(kPageHeight);
    for (auto _ : state) {
        EngEraseSurface(page.so, nullptr, 0xFFFFFF);
        PlayPage(TextPage(), page.so, POINTL{0, 0});
        benchmark::ClobberMemory();
    }
    state.counters["records"] = double(TextPage().ops.size());
}

BENCHMARK(Erase);
BENCHMARK(Fills);
BENCHMARK(Paths);
BENCHMARK(Images)->Arg(0)->Arg(1);
BENCHMARK(Text);
BENCHMARK(TextPageBanded)->Unit(benchmark::kMillisecond);
BENCHMARK(TextPageWhole)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchsupport::Initialize(argc, argv);
    benchsupport::MedianReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    if (r.Has("TextPageBanded") && r.Has("TextPageWhole")) {
        // Both are times of a whole page: played once per band for all its bands, or once.
        const long bands = long((kPageHeight + kBand - 1) / kBand);
        const double banded = r.Seconds("TextPageBanded"), whole = r.Seconds("TextPageWhole");
        std::printf("\nText page of %.0f records (medians): page played band by band (%ld bands of %ld rows) %.1f ms a "
                    "page, %.2f ms a band; page played once on the whole page %.1f ms a page; banded/whole x%.2f; one "
                    "string on a band %.1f us\n",
                    r.Counter("TextPageBanded", "records"), bands, long(kBand), banded * 1e3, banded * 1e3 / double(bands),
                    whole * 1e3, benchsupport::Ratio(banded, whole), r.Seconds("Text") * 1e6);
    }
    benchmark::Shutdown();
    return 0;
}
