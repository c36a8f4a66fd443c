// The turning kernel this processor runs against the portable one, exactly, on random bands
// turned by 90, 180 and 270 degrees with ragged sizes; and nothing outside the block written.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "render/raster/raster.h"
#include "render/raster/turn_kernel.h"

namespace {

TEST(TurnKernel, VectorKernelsMatchThePortableOneAtEveryAngle)
{
    const std::vector<TURNKERNELINFO> kernels(turn_kernels().begin() + 1, turn_kernels().end());
    if (kernels.empty())
        GTEST_SKIP() << "this processor runs only the portable turning kernel";
    if (kernels.back().name != std::string("avx512"))
        std::printf("no AVX-512 turning kernel on this processor (or HXT_NO_AVX512 set): only %s is compared\n",
                    kernels.back().name);
    // The band path's own choice is one of the builds.
    bool listed = false;
    for (const TURNKERNELINFO& k : turn_kernels())
        listed |= k.kernel == turn_kernel() && std::string(k.name) == turn_kernel_name();
    EXPECT_TRUE(listed) << turn_kernel_name();
    for (const TURNKERNELINFO& k : kernels) {
    std::mt19937 rng(9);
    for (int round = 0; round < 120; ++round) {
        const int angle = round % 3;  // 0: 90, 1: 180, 2: 270 degrees
        const LONG srcW = LONG(1 + rng() % 300), srcH = LONG(1 + rng() % 300);
        const size_t line = RasterRowBytes(srcW);
        // Exactly the band's bytes: a read past it is caught by the address sanitizer.
        std::vector<BYTE> band(line * size_t(srcH));
        for (BYTE& b : band)
            b = BYTE(rng());
        const LONG rows = angle == 1 ? srcH : srcW, cols = angle == 1 ? srcW : srcH;
        const BYTE* first = nullptr;
        ptrdiff_t rowStep = 0, colStep = 0;
        switch (angle) {
        case 0:  // output row r: source column w - 1 - r from the top
            first = band.data() + (srcW - 1) * 3, rowStep = -3, colStep = ptrdiff_t(line);
            break;
        case 1:  // output row r: source row h - 1 - r from the right
            first = band.data() + (srcH - 1) * line + (srcW - 1) * 3, rowStep = -ptrdiff_t(line), colStep = -3;
            break;
        default:  // output row r: source column r from the bottom
            first = band.data() + (srcH - 1) * line, rowStep = 3, colStep = -ptrdiff_t(line);
            break;
        }
        const size_t outStride = RasterRowBytes(cols) + 4 * (rng() % 3);
        std::vector<BYTE> fast(outStride * size_t(rows), 0x77), portable(fast);
        k.kernel(fast.data(), outStride, first, rowStep, colStep, rows, cols);
        turn_kernel_portable()(portable.data(), outStride, first, rowStep, colStep, rows, cols);
        ASSERT_EQ(fast, portable) << k.name << " round " << round << " angle " << angle << " " << srcW << " x " << srcH;
        // The portable kernel leaves the padding alone: so does the fast one (checked above).
        if (outStride > size_t(cols) * 3) {
            ASSERT_EQ(portable[size_t(cols) * 3], 0x77);
        }
    }
    }
}

}  // namespace
