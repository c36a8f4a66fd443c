// The lookup-table path of vayo3 through its ordinals: grid look-up, the nine-level
// diffusion against lines worked out by hand, its weight tables and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>

#include "vayo3_api.h"

namespace {

using namespace vayo3test;

Api& Lib() { return UserLibrary(); }

tagCMMInfo Geometry(WORD width, WORD lines, WORD yOrigin = 0, WORD inAlign = 0, WORD outAlign = 0)
{
    tagCMMInfo r {};
    r.wWidth = width, r.wLines = lines, r.wYOrigin = yOrigin, r.wInAlign = inAlign, r.wOutAlign = outAlign;
    return r;
}

// Node (i, j, k) holds (i, 10 + j, 20 + k): each output names the node it came from.
std::vector<BYTE> NamedGrid()
{
    std::vector<BYTE> g(kVayo4GridBytes);
    for (int k = 0; k < 9; ++k)
        for (int j = 0; j < 9; ++j)
            for (int i = 0; i < 9; ++i) {
                BYTE* n = &g[3 * (i + 9 * j + 81 * k)];
                n[0] = BYTE(i), n[1] = BYTE(10 + j), n[2] = BYTE(20 + k);
            }
    return g;
}

struct Px {
    int r, g, b;
};

TEST(ColorLut, GridLookUpReadsTheNodeOfEachPixel)
{
    const std::vector<BYTE> grid = NamedGrid();
    // Black first: no stale "previous pixel" stands in for it.
    const Px in[] = {{0, 0, 0},       {31, 31, 31},    {30, 30, 30}, {255, 255, 254}, {255, 255, 255},
                     {255, 255, 255}, {95, 160, 223},  {95, 160, 223}, {31, 30, 63}};
    const Px want[] = {{0, 10, 20}, {1, 11, 21},     {0, 10, 20},   {8, 18, 27}, {255, 255, 255},
                       {255, 255, 255}, {3, 15, 27}, {3, 15, 27},   {1, 10, 22}};
    const WORD n = WORD(std::size(in));
    // Interleaved: 4-byte pixels in, 3-byte pixels out.
    tagCMMInfo r = Geometry(n, 1);
    std::vector<BYTE> src(4 * n, 0xEE), dst(3 * n, 0);
    for (WORD x = 0; x < n; ++x)
        src[4 * x] = BYTE(in[x].r), src[4 * x + 1] = BYTE(in[x].g), src[4 * x + 2] = BYTE(in[x].b);
    ASSERT_EQ(Lib().Vayo4CMMMain(VAYO3_INTERLEAVED, VAYO3_INTERLEAVED, src.data(), dst.data(), 4, 3, &r, grid.data()), 1);
    for (WORD x = 0; x < n; ++x) {
        EXPECT_EQ(dst[3 * x], want[x].r) << x;
        EXPECT_EQ(dst[3 * x + 1], want[x].g) << x;
        EXPECT_EQ(dst[3 * x + 2], want[x].b) << x;
    }
    // Colour lines in (each padded to 4 by wInAlign), planes out, the output padded to wInAlign too.
    r = Geometry(n, 2, 0, 4, 1);
    const size_t line = 12;
    std::vector<BYTE> lines(3 * line * 2, 0), planes(3 * line * 2, 0xAA);
    for (WORD y = 0; y < 2; ++y)
        for (WORD x = 0; x < n; ++x) {
            lines[(3 * y + 0) * line + x] = BYTE(in[x].r);
            lines[(3 * y + 1) * line + x] = BYTE(in[x].g);
            lines[(3 * y + 2) * line + x] = BYTE(in[x].b);
        }
    ASSERT_EQ(Lib().Vayo4CMMMain(VAYO3_LINE_BY_LINE, VAYO3_PLANAR, lines.data(), planes.data(), 3, 3, &r, grid.data()), 1);
    for (WORD y = 0; y < 2; ++y)
        for (WORD x = 0; x < n; ++x) {
            EXPECT_EQ(planes[(0 * 2 + y) * line + x], want[x].r) << x;
            EXPECT_EQ(planes[(1 * 2 + y) * line + x], want[x].g) << x;
            EXPECT_EQ(planes[(2 * 2 + y) * line + x], want[x].b) << x;
        }
    EXPECT_EQ(planes[line - 1], 0xAA) << "padding is left alone";
}

TEST(ColorLut, TheCarriedGridIsLoadedByNoCallButMayBePassed)
{
    HRSRC res = FindResourceA(Lib().module, MAKEINTRESOURCEA(156), "VAYO4LUT");
    ASSERT_NE(res, nullptr);
    ASSERT_EQ(SizeofResource(Lib().module, res), 2187u);
    const BYTE* grid = static_cast<const BYTE*>(LockResource(LoadResource(Lib().module, res)));
    tagCMMInfo r = Geometry(2, 1);
    const BYTE src[6] = {31, 95, 255, 0, 0, 0};
    BYTE dst[6] = {};
    ASSERT_EQ(Lib().Vayo4CMMMain(VAYO3_INTERLEAVED, VAYO3_INTERLEAVED, src, dst, 3, 3, &r, grid), 1);
    // Our stored grid is the identity of its nodes: component n reads 32 n, at most 255.
    const BYTE want[6] = {32, 96, 255, 0, 0, 0};
    EXPECT_TRUE(std::equal(dst, dst + 6, want));
    // No call falls back on it: without a grid the call refuses and writes nothing, and with
    // another grid the pixels take that grid's nodes, not the carried grid's.
    BYTE untouched[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(Lib().Vayo4CMMMain(VAYO3_INTERLEAVED, VAYO3_INTERLEAVED, src, untouched, 3, 3, &r, nullptr), 0);
    EXPECT_TRUE(std::equal(untouched, untouched + 6, std::array<BYTE, 6>{1, 2, 3, 4, 5, 6}.begin()));
    const std::vector<BYTE> sevens(kVayo4GridBytes, 7);
    ASSERT_EQ(Lib().Vayo4CMMMain(VAYO3_INTERLEAVED, VAYO3_INTERLEAVED, src, dst, 3, 3, &r, sevens.data()), 1);
    EXPECT_TRUE(std::all_of(dst, dst + 6, [](BYTE v) { return v == 7; }));
}

TEST(ColorLut, WeightTablesHoldTheFourWeightsOfEachErrorCode)
{
    std::vector<LONG> t(4 * 256, 7);
    ASSERT_EQ(Lib().Vayo4CMMNedInit(t.data()), 1);
    const struct { int e; LONG w0, w1, w2, w3; } cases[] = {
        {0, 0, 0, 0, 0}, {5, 640, 355, 185, 100}, {127, 16256, 9017, 4699, 2540},
        {128, -16256, -9017, -4699, -2540}, {243, -1536, -852, -444, -240}, {255, 0, 0, 0, 0},
    };
    for (auto c : cases) {
        EXPECT_EQ(t[c.e], c.w0) << c.e;
        EXPECT_EQ(t[256 + c.e], c.w1) << c.e;
        EXPECT_EQ(t[512 + c.e], c.w2) << c.e;
        EXPECT_EQ(t[768 + c.e], c.w3) << c.e;
    }
}

struct Ned {
    std::vector<LONG> tables = std::vector<LONG>(4 * 256);
    std::vector<LONG> lines = std::vector<LONG>(3 * kVayo3ErrLineLen, 0);
    Ned() { EXPECT_EQ(Lib().Vayo4CMMNedInit(tables.data()), 1); }
    LONG Run(tagCMMInfo& r, const std::vector<BYTE>& in, std::vector<BYTE>& out, DWORD inLayout = VAYO3_PLANAR,
             DWORD outLayout = VAYO3_PLANAR)
    {
        return Lib().Vayo4CMMNed(inLayout, outLayout, in.data(), out.data(), &r, tables.data(), lines.data(), nullptr);
    }
    LONG Err(size_t plane, size_t j) const { return lines[plane * kVayo3ErrLineLen + j]; }
};

// One line 100 16 200 250, worked by hand (A = 256 v + L[x + 2] + r2 + a):
//  left to right: 25600 -> 95, rest 1280, e 5: a 640, L0 100, b2 185, b1 355
//                 4736 -> 31, rest -3200, e 243 (E -12): a -1536, L1 -55, b2 -89, b1 -852, r1 -128
//                 49664 -> 191, rest 768, e 3: a 384, L2 -29, b2 -741, b1 213, r2 -128
//                 64256 -> 255, rest -1024, e 252 (E -3): L3 -801, b2 102, b1 -213; L4 102, L5 -213
//  right to left: 64000 -> 255, rest -1280, e 251 (E -4): a -512, L7 -80, b2 -148, b1 -284
//                 50688 -> 191, rest 1792, e 7: a 896, L6 -8, b2 -25, b1 497
//                 4992 -> 31, rest -2944, e 244 (E -11): a -1408, L5 -245, b2 90, b1 -781
//                 24192 -> 95, rest -128, e 255 (E 0): L4 90, b2 -781, b1 0; L3 -781, L2 0
TEST(ColorLut, NineLevelDiffusionWalksBothWaysAsWorkedByHand)
{
    const std::vector<BYTE> line = {100, 16, 200, 250};
    const struct {
        WORD yOrigin;
        std::array<LONG, 8> err;  // entries 0..7 of the plane's error line afterwards
    } cases[] = {
        {0, {100, -55, -29, -801, 102, -213, 0, 0}},
        {1, {0, 0, 0, -781, 90, -245, -8, -80}},
    };
    for (auto c : cases) {
        Ned ned;
        tagCMMInfo r = Geometry(4, 1, c.yOrigin);
        // Plane 0 the line, plane 1 zero, plane 2 full.
        std::vector<BYTE> in = line;
        in.insert(in.end(), {0, 0, 0, 0, 255, 255, 255, 255});
        std::vector<BYTE> out(12, 0xAA);
        ASSERT_EQ(ned.Run(r, in, out), 1);
        const std::vector<BYTE> want = {95, 31, 191, 255, 0, 0, 0, 0, 255, 255, 255, 255};
        EXPECT_EQ(out, want) << "row " << c.yOrigin;
        for (size_t j = 0; j < 8; ++j)
            EXPECT_EQ(ned.Err(0, j), c.err[j]) << "row " << c.yOrigin << " entry " << j;
        for (size_t j = 0; j < 8; ++j) {
            EXPECT_EQ(ned.Err(1, j), 0);
            EXPECT_EQ(ned.Err(2, j), 0) << "255 leaves no error";
        }
    }
}

TEST(ColorLut, ErrorLinesCarryToTheNextLineAndTheNextBand)
{
    // The two rows of the hand-worked line as one band and as two bands: the second row reads
    // the first row's error line (checked independently: 95 0 191 255).
    const std::vector<BYTE> row = {100, 16, 200, 250};
    const std::vector<BYTE> want = {95, 31, 191, 255, 95, 0, 191, 255};
    const std::array<LONG, 8> wantErr = {100, -55, 923, 1546, 1241, 167, -65, -100};
    Ned one;
    tagCMMInfo r = Geometry(4, 2);
    std::vector<BYTE> in(3 * 8, 0), out(3 * 8, 0);
    std::copy(row.begin(), row.end(), in.begin());
    std::copy(row.begin(), row.end(), in.begin() + 4);
    ASSERT_EQ(one.Run(r, in, out), 1);
    EXPECT_EQ(std::vector<BYTE>(out.begin(), out.begin() + 8), want);
    Ned two;
    std::vector<BYTE> got;
    for (WORD y = 0; y < 2; ++y) {
        tagCMMInfo b = Geometry(4, 1, y);
        std::vector<BYTE> bi(12, 0), bo(12, 0);
        std::copy(row.begin(), row.end(), bi.begin());
        ASSERT_EQ(two.Run(b, bi, bo), 1);
        got.insert(got.end(), bo.begin(), bo.begin() + 4);
    }
    EXPECT_EQ(got, want);
    for (size_t j = 0; j < 8; ++j) {
        EXPECT_EQ(one.Err(0, j), wantErr[j]) << j;
        EXPECT_EQ(two.Err(0, j), wantErr[j]) << j;
    }
}

TEST(ColorLut, ConstantPlanesDiffuseToTheirNeighbouringLevels)
{
    const WORD w = 64, h = 16;
    Ned ned;
    tagCMMInfo r = Geometry(w, h, 0, 4, 4);
    // Interleaved in, line by line out: plane 0 at 16, plane 1 at 255, plane 2 at 0.
    std::vector<BYTE> in(3 * w * h), out(3 * w * h, 0xAA);
    for (size_t i = 0; i < in.size(); i += 3)
        in[i] = 16, in[i + 1] = 255, in[i + 2] = 0;
    ASSERT_EQ(ned.Run(r, in, out, VAYO3_INTERLEAVED, VAYO3_LINE_BY_LINE), 1);
    size_t low = 0, high = 0, sum = 0;
    for (WORD y = 0; y < h; ++y)
        for (WORD x = 0; x < w; ++x) {
            const BYTE v = out[(3 * y) * w + x];
            ASSERT_TRUE(v == 0 || v == 31) << int(v);
            (v ? high : low) += 1;
            sum += v;
            EXPECT_EQ(out[(3 * y + 1) * w + x], 255);
            EXPECT_EQ(out[(3 * y + 2) * w + x], 0);
        }
    EXPECT_GT(low, 0u);
    EXPECT_GT(high, 0u);
    // Half a level step on average: 16 of 31.
    EXPECT_NEAR(double(sum) / (w * h), 16.0, 0.5);
}

TEST(ColorLut, BandsBeyondTheLimitsAreRefusedUntouched)
{
    const std::vector<BYTE> grid = NamedGrid();
    std::vector<BYTE> src(3 * 5300, 100), dst(3 * 5300, 0xAA);
    tagCMMInfo r = Geometry(32701, 1);
    EXPECT_EQ(Lib().Vayo4CMMMain(VAYO3_INTERLEAVED, VAYO3_INTERLEAVED, src.data(), dst.data(), 3, 3, &r, grid.data()), -1);
    r = Geometry(1, 32701);
    EXPECT_EQ(Lib().Vayo4CMMMain(VAYO3_INTERLEAVED, VAYO3_INTERLEAVED, src.data(), dst.data(), 3, 3, &r, grid.data()), -2);
    r = Geometry(1, 1);
    EXPECT_EQ(Lib().Vayo4CMMMain(3, VAYO3_INTERLEAVED, src.data(), dst.data(), 3, 3, &r, grid.data()), -4);
    EXPECT_EQ(Lib().Vayo4CMMMain(VAYO3_INTERLEAVED, 3, src.data(), dst.data(), 3, 3, &r, grid.data()), -5);
    EXPECT_EQ(Lib().Vayo4CMMMain(VAYO3_INTERLEAVED, VAYO3_INTERLEAVED, src.data(), dst.data(), 3, 3, &r, nullptr), 0);
    EXPECT_EQ(Lib().Vayo4CMMMain(VAYO3_INTERLEAVED, VAYO3_INTERLEAVED, src.data(), dst.data(), 2, 3, &r, grid.data()), 0);

    // The error lines hold 5200 entries: 5196 pixels fill them to entry 5197, one more is refused.
    Ned ned;
    r = Geometry(5197, 1);
    std::vector<BYTE> in(3 * 5197, 100), out(3 * 5197, 0xAA);
    EXPECT_EQ(ned.Run(r, in, out), -1);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](BYTE b) { return b == 0xAA; }));
    EXPECT_TRUE(std::all_of(ned.lines.begin(), ned.lines.end(), [](LONG v) { return v == 0; }));
    r = Geometry(5196, 1);
    EXPECT_EQ(ned.Run(r, in, out), 1);
    EXPECT_NE(out[5195], 0xAA) << "the last pixel is diffused";
    r = Geometry(4, 32701);
    EXPECT_EQ(ned.Run(r, in, out), -2);
    r = Geometry(4, 1);
    EXPECT_EQ(ned.Run(r, in, out, 3, VAYO3_PLANAR), -4);
    EXPECT_EQ(ned.Run(r, in, out, VAYO3_PLANAR, 3), -5);
}

}  // namespace
