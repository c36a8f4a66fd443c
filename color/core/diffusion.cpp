// Serpentine error diffusion with error lines that run on from band to band.
#include <cstring>
#include <new>
#include <vector>

#include "common/cpu.h"

#include "color/core/kernels.h"

namespace vayo3 {
namespace {

constexpr int kOne = 4096;           // one level in the error units
constexpr int kThreshold = 8388607;  // 2048 levels less one unit
constexpr int kFull = 4095 * kOne;

// Work-band values beyond 4095 count as full, so the carried error stays bounded.
inline int Level(WORD v) { return v > 4095 ? 4095 : v; }

// The running terms of one line.
struct Terms {
    int r1 = 0, r2 = 0, a = 0, b1 = 0, b2 = 0;
};

LONG CheckNed(const tagCMMInfo* info, DWORD inLayout, DWORD outLayout, const WORD* in, BYTE* out, DWORD planes,
              const LONG* tables, LONG* lines, const BYTE* flags, BandGeometry& g)
{
    if (LONG rc = CheckBand(info, inLayout, outLayout, planes, kVayo3MaxNedWidth, in, out, g); rc != 1)
        return rc;
    if (!tables || !lines || !flags)
        return 0;
    return 1;
}

// Walk order of a line: left to right on even page rows.
bool LeftToRight(const tagCMMInfo* info, size_t y) { return ((size_t(info->wYOrigin) + y) & 1) == 0; }

// Moves the error of a pixel on: to the next pixel and to three pixels of the next line.
inline void Spread(Terms& t, LONG* err, size_t x, bool ltr, int s, int w0, int w1, int w2, int w3)
{
    t.a = w0;
    err[ltr ? x : x + 4] = w3 + t.b2;
    t.b2 = w2 + t.b1;
    t.b1 = w1;
    t.r2 = t.r1;
    t.r1 = s % kOne;
}

inline void EndLine(const Terms& t, LONG* err, size_t width, bool ltr)
{
    if (ltr) {
        err[width] = t.b2;
        err[width + 1] = t.b1;
    } else {
        err[3] = t.b2;
        err[2] = t.b1;
    }
}

// Diffuses N planes side by side: the planes are independent, and walking them together
// lets their serial error chains overlap.
// Standard: the tables hold the weights MakeTbl builds, so they are computed, not looked up
// (the four tables are 64 kB, beyond the first-level cache).
// One line of N planes in one direction.
template <size_t N, bool Standard, bool Ltr>
void NedLine(const WORD* const* line, LONG* const* err, BYTE (*packed)[(kVayo3MaxNedWidth + 7) / 8], size_t width,
             const LONG* tbl, Terms* t)
{
    const LONG *t0 = tbl, *t1 = tbl + 4096, *t2 = tbl + 2 * 4096, *t3 = tbl + 3 * 4096;
    // Dots gather in one byte per plane: shifted in from the right walking left to right,
    // from the left walking back, so each lands on its own bit; stored when the byte is done.
    unsigned acc[N] = {};
    for (size_t i = 0; i < width; ++i) {
        const size_t x = Ltr ? i : width - 1 - i;
        const bool byteDone = Ltr ? ((x & 7) == 7 || i + 1 == width) : (x & 7) == 0;
        for (size_t k = 0; k < N; ++k) {
            int s = Level(line[k][x]) * kOne + err[k][x + 2] + t[k].r2 + t[k].a;
            const int dot = s > kThreshold;
            s -= kFull & -dot;
            acc[k] = Ltr ? (acc[k] << 1 | unsigned(dot)) : (acc[k] >> 1 | unsigned(dot) << 7);
            if (byteDone) {
                packed[k][x >> 3] = BYTE(Ltr ? acc[k] << (7 - (x & 7)) : acc[k]);
                acc[k] = 0;
            }
            const int e = (s >> 12) & 4095;
            if constexpr (Standard) {
                const int E = e - (e >= 2048 ? 4095 : 0);
                Spread(t[k], err[k], x, Ltr, s, E * 2048, E * 1136, E * 592, E * 320);
            } else {
                Spread(t[k], err[k], x, Ltr, s, t0[e], t1[e], t2[e], t3[e]);
            }
        }
    }
}

template <size_t N, bool Standard>
void NedPlanes(const WORD* in, BYTE* out, const tagCMMInfo* info, const BandGeometry& g, const LONG* tbl, LONG* lines,
               const size_t* plane)
{
    WORD buffer[N][kVayo3MaxNedWidth];
    BYTE packed[N][(kVayo3MaxNedWidth + 7) / 8];
    LONG* err[N];
    for (size_t k = 0; k < N; ++k)
        err[k] = lines + plane[k] * kVayo3ErrLineLen;
    for (size_t y = 0; y < g.lines; ++y) {
        const WORD* line[N];
        for (size_t k = 0; k < N; ++k)
            line[k] = GetLine12Fast(in, buffer[k], g, y, plane[k]);
        const bool ltr = LeftToRight(info, y);
        Terms t[N];
        if (ltr)
            NedLine<N, Standard, true>(line, err, packed, g.width, tbl, t);
        else
            NedLine<N, Standard, false>(line, err, packed, g.width, tbl, t);
        for (size_t k = 0; k < N; ++k) {
            EndLine(t[k], err[k], g.width, ltr);
            PutLine12Fast(packed[k], out, g, y, plane[k]);
        }
    }
}

constexpr int kWeight[4] = {2048, 1136, 592, 320};

// Error code e weighs e below 2048, e - 4095 from there on (4095 is no error).
constexpr int ErrorOf(int e) { return e < 2048 ? e : e - 4095; }

void MakeTbl(LONG* tbl)
{
    for (int k = 0; k < 4; ++k)
        for (int e = 0; e < 4096; ++e)
            tbl[k * 4096 + e] = ErrorOf(e) * kWeight[k];
}

void ClrQerrbuf(LONG* lines, DWORD planes) { std::memset(lines, 0, size_t(planes) * kVayo3ErrLineLen * sizeof(LONG)); }

// Compared with the standard tables made once, not worked out again for every band.
bool StandardTables(const LONG* tbl)
{
    struct Tables {
        LONG t[4 * 4096];
        Tables() { MakeTbl(t); }
    };
    static const Tables standard;
    return std::memcmp(tbl, standard.t, sizeof standard.t) == 0;
}

template <bool Standard>
void NedPlaneList(const WORD* in, BYTE* out, const tagCMMInfo* info, const BandGeometry& g, const LONG* tbl,
                  LONG* lines, const size_t* plane, size_t count)
{
    for (; count >= 2; count -= 2, plane += 2)
        NedPlanes<2, Standard>(in, out, info, g, tbl, lines, plane);
    if (count == 1)
        NedPlanes<1, Standard>(in, out, info, g, tbl, lines, plane);
}

// A lone plane with the standard weights while every error of its error line lies within
// what a walk hands on (the vector walker's bounded form, diffusion_walk.inc): the walk
// keeps only its serial part, the pixel's error then taken from its sum in a few
// independent steps; dots and the next error line are made from the line's pixel errors
// afterwards (each entry of the error line is read, two pixels ahead, before the walk
// would have written it).
constexpr LONG kErrorBound = 2047 * 2048;  // the largest error a walk hands on
constexpr size_t kLonePad = 4;              // zero pixel errors on either side of a line

struct LoneBuffers {
    WORD line[kVayo3MaxNedWidth];
    BYTE dots[kVayo3MaxNedWidth];
    BYTE packed[(kVayo3MaxNedWidth + 7) / 8];
    LONG a[kVayo3MaxNedWidth + 2 * kLonePad];  // pixel errors x 2048
};

// Pixels at rest, as the vector walker has them (diffusion_walk.inc): amount none or full,
// no error due from the line before, none handed on (a = 0). Each has a dot exactly when it
// is full, hands on no error and passes the remainder on unchanged, so an even run of them
// leaves the walk as it found it. True, with their dots and pixel errors (0) made, when the
// kLoneRest pixels from x on (the leftmost) are at rest.
constexpr size_t kLoneRest = 8;

inline bool LoneRest(const WORD* line, const LONG* err, LoneBuffers& b, size_t x)
{
    bool rest = true;
    for (size_t j = 0; j < kLoneRest; ++j)
        rest &= (line[x + j] == 0 || line[x + j] >= 4095) && err[x + j + 2] == 0;
    if (!rest)
        return false;
    for (size_t j = 0; j < kLoneRest; ++j) {
        b.dots[x + j] = BYTE(line[x + j] != 0);
        b.a[kLonePad + x + j] = 0;
    }
    return true;
}

template <bool Ltr>
void LoneLine(const WORD* line, const LONG* err, LoneBuffers& b, size_t width)
{
    int a = 0, r1 = 0, r2 = 0;
    LONG* pixel = b.a + kLonePad;
    for (size_t i = 0; i < width; ++i) {
        if (a == 0 && i % kLoneRest == 0 && i + kLoneRest <= width &&
            LoneRest(line, err, b, Ltr ? i : width - kLoneRest - i)) {
            i += kLoneRest - 1;
            continue;
        }
        const size_t x = Ltr ? i : width - 1 - i;
        int base = Level(line[x]) * kOne + err[x + 2] + r2;
        // The sum waits on the error of the pixel before it only: add that last.
        asm("" : "+r"(base));
        const int sum = base + a;
        const int dotMask = (kThreshold - sum) >> 31, fullMask = (kFull - 1 - sum) >> 31;
        const int s = sum - (kFull & dotMask);
        b.dots[x] = BYTE(dotMask & 1);
        // 2048 x (q + 1 when s < 0), q = floor(s / 4096): q = floor(sum / 4096) - 4095 with
        // a dot, and s < 0 then means sum < 4095 x 4096.
        a = (((sum >> 1) & ~2047) + ((sum >> 31) & 2048)) + ((dotMask & (-4094 * 2048)) + (fullMask & -2048));
        pixel[x] = a;
        r2 = r1;
        r1 = s % kOne;
    }
}

// The error line a walk leaves: entries 0 .. width + 1 walking right, 2 .. width + 3 walking
// left, from the pixel errors E: 320 E[j] + 592 E[j - 1] + 1136 E[j - 2] walking right, the
// mirror of it walking left.
void LoneErrors(LONG* err, const LoneBuffers& b, size_t width, bool ltr)
{
    const LONG* e = b.a + kLonePad;
    const ptrdiff_t d320 = ltr ? 0 : 4, d592 = ltr ? 1 : 3;
    SpreadLoneErrors(err, e, ltr ? 0 : 2, width + (ltr ? 2 : 4), d320, d592, LoneSpreadBuild());
}

void NedLone(const WORD* in, BYTE* out, const tagCMMInfo* info, const BandGeometry& g, const LONG* tbl, LONG* lines,
             size_t plane)
{
    LONG* err = lines + plane * kVayo3ErrLineLen;
    bool bounded = true;
    for (size_t j = 0; j < g.width + 4; ++j)
        bounded &= err[j] >= -kErrorBound && err[j] <= kErrorBound;
    if (!bounded) {
        NedPlanes<1, true>(in, out, info, g, tbl, lines, &plane);
        return;
    }
    static LoneBuffers b;  // process-wide, as the other line buffers: one band at a time
    std::memset(b.a, 0, sizeof b.a);
    for (size_t y = 0; y < g.lines; ++y) {
        const WORD* line = GetLine12Fast(in, b.line, g, y, plane);
        const bool ltr = LeftToRight(info, y);
        if (ltr)
            LoneLine<true>(line, err, b, g.width);
        else
            LoneLine<false>(line, err, b, g.width);
        LoneErrors(err, b, g.width, ltr);
        PackDots(b.dots, b.packed, g.width);
        PutLine12Fast(b.packed, out, g, y, plane);
    }
}

// Fewest planes the vector walker gains on: one plane's chain is as slow in a lane as alone.
constexpr size_t kMinLanes = 2;

// Diffuses the listed planes: in vector lanes where the processor has them and the tables
// are the standard ones, a lone plane with the standard tables in its bounded form, else
// two at a time.
void NedPlaneList(const WORD* in, BYTE* out, const tagCMMInfo* info, const BandGeometry& g, const LONG* tbl,
                  LONG* lines, const size_t* plane, size_t count)
{
    if (count == 0)
        return;
    const int walker = PortableKernels() ? kPortableWalker : WalkerInUse();
    if (!StandardTables(tbl))
        NedPlaneList<false>(in, out, info, g, tbl, lines, plane, count);
    else if (count >= kMinLanes && walker != kPortableWalker)
        NedStandardAvx2(in, out, info, g, lines, plane, count, walker == kAvx512Walker);
    else if (count == 1 && !PortableKernels())
        NedLone(in, out, info, g, tbl, lines, *plane);
    else
        NedPlaneList<true>(in, out, info, g, tbl, lines, plane, count);
}

// The walker of groups of planes is measured, not looked up by processor family: on some
// processors with AVX-512 the 512-bit walker is the slower one. Each build this processor
// runs diffuses a fixed band of six planes, 512 pixels by 4 lines of noise, from clear error
// lines; the fastest is kept for the process (the measurement takes about a millisecond, at
// the first band diffused).
int ChosenWalker()
{
    static const int chosen = []() -> int {
        const hxtcpu::BuildList<int>& builds = Walkers();
        // The library's callers are C: a measurement that finds no memory keeps the build every
        // processor runs rather than throwing through them.
        try {
            constexpr size_t kPlanes = 6, kWidth = 512, kLines = 4;
            tagCMMInfo info{};
            info.wWidth = WORD(kWidth), info.wLines = WORD(kLines);
            std::vector<WORD> band(kPlanes * kWidth * kLines);
            uint32_t seed = 99;
            for (WORD& v : band)
                v = WORD((seed = seed * 1664525u + 1013904223u) >> 20);
            std::vector<BYTE> bits(kPlanes * kWidth / 8 * kLines);
            std::vector<LONG> lines(kPlanes * kVayo3ErrLineLen), tbl(4 * 4096);
            MakeTbl(tbl.data());
            BandGeometry g;
            if (CheckBand(&info, 0, 0, DWORD(kPlanes), kVayo3MaxNedWidth, band.data(), bits.data(), g) != 1)
                return builds.back();
            const size_t plane[kPlanes] = {0, 1, 2, 3, 4, 5};
            return builds[hxtcpu::FastestBuild(builds.size(), [&](size_t i) {
                ClrQerrbuf(lines.data(), DWORD(kPlanes));
                if (builds[i] == kPortableWalker)
                    NedPlaneList<true>(band.data(), bits.data(), &info, g, tbl.data(), lines.data(), plane, kPlanes);
                else
                    NedStandardAvx2(band.data(), bits.data(), &info, g, lines.data(), plane, kPlanes,
                                    builds[i] == kAvx512Walker);
            })];
        } catch (const std::bad_alloc&) {
            return kPortableWalker;
        }
    }();
    return chosen;
}

void NedPair(const WORD* in, BYTE* out, const tagCMMInfo* info, const BandGeometry& g, LONG* err1, LONG* err2, size_t p1)
{
    WORD b1[kVayo3MaxNedWidth], b2[kVayo3MaxNedWidth];
    BYTE d1[kVayo3MaxNedWidth], d2[kVayo3MaxNedWidth];
    BYTE packed1[(kVayo3MaxNedWidth + 7) / 8], packed2[(kVayo3MaxNedWidth + 7) / 8];
    const int half = 2048 * kOne, both = 6143 * kOne;
    for (size_t y = 0; y < g.lines; ++y) {
        const WORD *l1, *l2;
        GetLine12FastCM(in, b1, b2, l1, l2, g, y, p1);
        const bool ltr = LeftToRight(info, y);
        Terms ta, tb;
        for (size_t i = 0; i < g.width; ++i) {
            const size_t x = ltr ? i : g.width - 1 - i;
            int s1 = Level(l1[x]) * kOne + err1[x + 2] + ta.r2 + ta.a;
            int s2 = Level(l2[x]) * kOne + err2[x + 2] + tb.r2 + tb.a;
            bool dot1 = false, dot2 = false;
            if (s1 + s2 >= both)
                dot1 = dot2 = true;
            else if (s1 + s2 >= half) {
                if (s2 < s1)
                    (s2 < half ? dot1 : dot2) = true;
                else
                    (s1 >= half ? dot1 : dot2) = true;
            }
            if (dot1)
                s1 -= kFull;
            if (dot2)
                s2 -= kFull;
            const int q1 = s1 >> 12, q2 = s2 >> 12;
            Spread(ta, err1, x, ltr, s1, q1 * 2048, q1 * 1136, q1 * 592, q1 * 320);
            Spread(tb, err2, x, ltr, s2, q2 * 2048, q2 * 1136, q2 * 592, q2 * 320);
            d1[x] = dot1;
            d2[x] = dot2;
        }
        EndLine(ta, err1, g.width, ltr);
        EndLine(tb, err2, g.width, ltr);
        PackDots(d1, packed1, g.width);
        PackDots(d2, packed2, g.width);
        PutLine12FastCM(packed1, packed2, out, g, y, p1);
    }
}

LONG* ErrLine(LONG* lines, size_t plane) { return lines + plane * kVayo3ErrLineLen; }

}  // namespace

void SpreadLoneErrors(LONG* err, const LONG* e, size_t j, size_t end, ptrdiff_t d320, ptrdiff_t d592, int build)
{
    if (build == kAvx2Walker)
        j = SpreadLoneErrorsAvx2(err, e, j, end, d320, d592);
    for (; j < end; ++j) {
        const ptrdiff_t i = ptrdiff_t(j);
        err[j] = (e[i - d320] >> 11) * 320 + (e[i - d592] >> 11) * 592 + (e[i - 2] >> 11) * 1136;
    }
}

int LoneSpreadBuild() { return HasAvx2() ? kAvx2Walker : kPortableWalker; }

const hxtcpu::BuildList<int>& Walkers()
{
    static const hxtcpu::BuildList<int> builds = [] {
        hxtcpu::BuildList<int> v = {kPortableWalker};
        if (HasAvx2())
            v.push_back(kAvx2Walker);
        if (HasAvx512())
            v.push_back(kAvx512Walker);
        return v;
    }();
    return builds;
}

const char* WalkerName(int walker)
{
    return walker == kAvx512Walker ? "avx512" : walker == kAvx2Walker ? "avx2" : "portable";
}

int WalkerInUse()
{
    const int forced = ForcedWalker();
    if (forced == kChosenWalker)
        return ChosenWalker();
    if (forced == kAvx512Walker && !HasAvx512())
        return HasAvx2() ? kAvx2Walker : kPortableWalker;
    return forced == kAvx2Walker && !HasAvx2() ? kPortableWalker : forced;
}
}  // namespace vayo3

extern "C" {

LONG Vayo3Ned(DWORD inLayout, DWORD outLayout, const WORD* in, BYTE* out, PCMMINFO info, DWORD planes,
              const LONG* errTables, LONG* errLines, BYTE* flags)
{
    vayo3::BandGeometry g;
    if (LONG rc = vayo3::CheckNed(info, inLayout, outLayout, in, out, planes, errTables, errLines, flags, g); rc != 1)
        return rc;
    // Flagged planes, eight at a time.
    size_t active[8], count = 0;
    for (size_t p = 0; p < planes; ++p) {
        if (!flags[p])
            continue;
        active[count++] = p;
        if (count == 8) {
            vayo3::NedPlaneList(in, out, info, g, errTables, errLines, active, count);
            count = 0;
        }
    }
    vayo3::NedPlaneList(in, out, info, g, errTables, errLines, active, count);
    return 1;
}

LONG Vayo3NedCM(DWORD inLayout, DWORD outLayout, const WORD* in, BYTE* out, PCMMINFO info, DWORD planes,
                const LONG* errTables, LONG* errLines, BYTE* flags)
{
    vayo3::BandGeometry g;
    if (LONG rc = vayo3::CheckNed(info, inLayout, outLayout, in, out, planes, errTables, errLines, flags, g); rc != 1)
        return rc;
    vayo3::MergePairFlags(flags, planes);
    // The pairs on their own, the other flagged planes together, eight at a time.
    size_t single[8], count = 0;
    for (size_t p = 0; p < planes; ++p) {
        if (!flags[p])
            continue;
        if (vayo3::PairStart(p, planes)) {
            vayo3::NedPair(in, out, info, g, vayo3::ErrLine(errLines, p), vayo3::ErrLine(errLines, p + 1), p);
            continue;
        }
        single[count++] = p;
        if (count == 8) {
            vayo3::NedPlaneList(in, out, info, g, errTables, errLines, single, count);
            count = 0;
        }
    }
    vayo3::NedPlaneList(in, out, info, g, errTables, errLines, single, count);
    return 1;
}

LONG Vayo3NedInit(LONG* errTables, LONG* errLines, DWORD planes)
{
    if (!errTables || !errLines)
        return 0;
    vayo3::MakeTbl(errTables);
    vayo3::ClrQerrbuf(errLines, planes);
    return 1;
}

}  // extern "C"
