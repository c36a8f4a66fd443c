// Colour counting and palette reduction of one page-wide 24-bit band at 600 dpi: a form of
// few colours (reduced) and a photo-like band (given up at the 257th colour).
#include <benchmark/benchmark.h>

#include <vector>

#include "overlay/raster/formraster.h"

namespace {

constexpr LONG kWidth = 4960, kRows = 64;

BITMAPINFOHEADER Header()
{
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = kWidth;
    h.biHeight = kRows;
    h.biPlanes = 1;
    h.biBitCount = 24;
    return h;
}

std::vector<BYTE> Band(int colors)
{
    // Rows are addressed through this stride rather than 3 * kWidth, so the band is laid out the
    // way the DIB helpers expect.
    DWORD stride = DibRowBytes(kWidth, 24);
    std::vector<BYTE> bits(size_t(stride) * kRows);
    for (LONG y = 0; y < kRows; ++y)
        for (LONG x = 0; x < kWidth; ++x) {
            // The colour index steps every 16 pixels and shifts by one each row, then wraps at
            // `colors`; x = 40, y = 3, colors = 16 gives (2 + 3) % 16 = 5. Its three low bytes are
            // stored low first into p[0], p[1], p[2].
            DWORD c = DWORD((x / 16 + y) % colors) * 0x0B1F3D;
            BYTE* p = &bits[size_t(y) * stride + 3 * size_t(x)];
            p[0] = BYTE(c), p[1] = BYTE(c >> 8), p[2] = BYTE(c >> 16);
        }
    return bits;
}

void CountAndReduce(benchmark::State& state)
{
    const BITMAPINFOHEADER h = Header();
    const std::vector<BYTE> bits = Band(int(state.range(0)));
    FORMPALETTE palette;
    // Both outputs are sized for a 256-colour palette.
    std::vector<BYTE> info(ReducedInfoSize(256)), out(ReducedBitsSize(h, 256));
    for (auto _ : state) {
        // ReducePalette runs only when CountColors returns nonzero, so a band it rejects times the
        // count alone.
        if (CountColors(h, bits.data(), DWORD(bits.size()), &palette))
            ReducePalette(h, bits.data(), DWORD(bits.size()), palette, TRUE, info.data(), DWORD(info.size()),
                          out.data(), DWORD(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput counts the input band on each iteration, whether or not it was reduced.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bits.size()));
}

}  // namespace

BENCHMARK(CountAndReduce)->Arg(2)->Arg(16)->Arg(200)->Arg(1000);
BENCHMARK_MAIN();
