// The choice among a kernel's builds: the build with the least work wins, a build far slower
// than the best stops running after the first round, the time spent stays near its budget,
// and HXT_NO_AVX512 hides the 512-bit sets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/cpu.h"

namespace {

// Work whose time grows with n and that the compiler cannot drop.
void Spin(int n)
{
    volatile unsigned x = 1;
    for (int i = 0; i < n; ++i)
        x = x * 1664525u + 1013904223u;
}

TEST(KernelChoice, TheBuildWithLeastWorkWinsAndSlowBuildsDropOut)
{
    // Builds of 4, 1, 3 and 40 units: build 1 wins; build 3 runs in the first rounds only.
    const int work[] = {4, 1, 3, 40};
    std::vector<int> runs(4, 0);
    hxtcpu::BuildTiming timing;
    const size_t chosen = hxtcpu::FastestBuild(4, [&](size_t i) { ++runs[i], Spin(20000 * work[i]); }, &timing, 7,
                                                     1000000000000LL);
    EXPECT_EQ(chosen, 1u);
    EXPECT_EQ(runs[3], 1 + hxtcpu::kDropOutRounds);  // the untimed call and the first rounds
    EXPECT_EQ(runs[1], 8);
    ASSERT_EQ(timing.bestNs.size(), 4u);
    EXPECT_LT(timing.bestNs[1], timing.bestNs[0]);
}

TEST(KernelChoice, ASlowFirstRoundDoesNotDropTheFastestBuild)
{
    // Build 1 is the fastest (1 unit against 4) but its first timed run takes 12 units, as a
    // vector build's does while the vector unit wakes: it still wins.
    std::vector<int> runs(2, 0);
    const size_t chosen = hxtcpu::FastestBuild(2, [&](size_t i) {
        const int n = ++runs[i];
        Spin(20000 * (i == 0 ? 4 : n == 2 ? 12 : 1));
    }, nullptr, 7, 1000000000000LL);
    EXPECT_EQ(chosen, 1u);
}

TEST(KernelChoice, TheMeasurementStopsAtItsBudget)
{
    // Builds of about a millisecond each against a budget of three: a round or two, not fifty.
    std::vector<int> runs(2, 0);
    hxtcpu::BuildTiming timing;
    const long long budget = 3000000;
    const long long start = hxtcpu::ThreadNanoseconds();
    hxtcpu::FastestBuild(2, [&](size_t i) {
        ++runs[i];
        const long long t0 = hxtcpu::ThreadNanoseconds();
        while (hxtcpu::ThreadNanoseconds() - t0 < 1000000)
            Spin(100);
    }, &timing, 50, budget);
    const long long spent = hxtcpu::ThreadNanoseconds() - start;
    EXPECT_LT(runs[0], 6);
    // Fifty rounds would be a tenth of a second; the bound leaves room for a machine whose
    // processor time runs on while its host is busy (steal), as a loaded virtual machine's does.
    EXPECT_LT(spent, 10 * budget);
    EXPECT_EQ(timing.spentNs > 0, true);
}

TEST(KernelChoice, OneBuildIsNotMeasured)
{
    int runs = 0;
    EXPECT_EQ(hxtcpu::FastestBuild(1, [&](size_t) { ++runs; }), 0u);
    EXPECT_EQ(runs, 0);
}

TEST(KernelChoice, MaskedAvx512IsNeverOffered)
{
    const char* v = std::getenv("HXT_NO_AVX512");
    const bool masked = v && *v && std::string(v) != "0";
    EXPECT_EQ(hxtcpu::Avx512Masked(), masked);
    if (masked) {
        EXPECT_FALSE(hxtcpu::HasAvx512());
        EXPECT_FALSE(hxtcpu::HasAvx512Vbmi());
    }
}

}  // namespace
