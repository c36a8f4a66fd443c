// Serpentine error diffusion with error lines that run on from band to band.
#include <cstring>
#include <initializer_list>

#include "color/core/lines.h"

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

void NedPlane(const WORD* in, BYTE* out, const tagCMMInfo* info, const BandGeometry& g, const LONG* tbl, LONG* err,
              size_t plane)
{
    WORD line[kVayo3MaxNedWidth];
    BYTE dots[kVayo3MaxNedWidth];
    BYTE packed[(kVayo3MaxNedWidth + 7) / 8];
    const LONG *t0 = tbl, *t1 = tbl + 4096, *t2 = tbl + 2 * 4096, *t3 = tbl + 3 * 4096;
    for (size_t y = 0; y < g.lines; ++y) {
        GetLine12Fast(in, line, g, y, plane);
        const bool ltr = LeftToRight(info, y);
        Terms t;
        for (size_t i = 0; i < g.width; ++i) {
            const size_t x = ltr ? i : g.width - 1 - i;
            int s = Level(line[x]) * kOne + err[x + 2] + t.r2 + t.a;
            dots[x] = s > kThreshold;
            if (dots[x])
                s -= kFull;
            const int e = (s >> 12) & 4095;
            Spread(t, err, x, ltr, s, t0[e], t1[e], t2[e], t3[e]);
        }
        EndLine(t, err, g.width, ltr);
        PackDots(dots, packed, g.width);
        PutLine12Fast(packed, out, g, y, plane);
    }
}

void NedPair(const WORD* in, BYTE* out, const tagCMMInfo* info, const BandGeometry& g, LONG* err1, LONG* err2, size_t p1)
{
    WORD l1[kVayo3MaxNedWidth], l2[kVayo3MaxNedWidth];
    BYTE d1[kVayo3MaxNedWidth], d2[kVayo3MaxNedWidth];
    BYTE packed[(kVayo3MaxNedWidth + 7) / 8];
    const int half = 2048 * kOne, both = 6143 * kOne;
    for (size_t y = 0; y < g.lines; ++y) {
        GetLine12Fast(in, l1, g, y, p1);
        GetLine12Fast(in, l2, g, y, p1 + 1);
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
        PackDots(d1, packed, g.width);
        PutLine12Fast(packed, out, g, y, p1);
        PackDots(d2, packed, g.width);
        PutLine12Fast(packed, out, g, y, p1 + 1);
    }
}

LONG* ErrLine(LONG* lines, size_t plane) { return lines + plane * kVayo3ErrLineLen; }

}  // namespace
}  // namespace vayo3

extern "C" {

LONG Vayo3Ned(DWORD inLayout, DWORD outLayout, const WORD* in, BYTE* out, PCMMINFO info, DWORD planes,
              const LONG* errTables, LONG* errLines, BYTE* flags)
{
    vayo3::BandGeometry g;
    if (LONG rc = vayo3::CheckNed(info, inLayout, outLayout, in, out, planes, errTables, errLines, flags, g); rc != 1)
        return rc;
    for (size_t p = 0; p < planes; ++p)
        if (flags[p])
            vayo3::NedPlane(in, out, info, g, errTables, vayo3::ErrLine(errLines, p), p);
    return 1;
}

LONG Vayo3NedCM(DWORD inLayout, DWORD outLayout, const WORD* in, BYTE* out, PCMMINFO info, DWORD planes,
                const LONG* errTables, LONG* errLines, BYTE* flags)
{
    vayo3::BandGeometry g;
    if (LONG rc = vayo3::CheckNed(info, inLayout, outLayout, in, out, planes, errTables, errLines, flags, g); rc != 1)
        return rc;
    for (size_t first : {size_t(0), size_t(4)}) {
        if (first + 1 < planes && (flags[first] || flags[first + 1])) {
            flags[first] = 1;
            flags[first + 1] = 0;
        }
    }
    for (size_t p = 0; p < planes; ++p) {
        if (!flags[p])
            continue;
        if ((p == 0 || p == 4) && p + 1 < planes)
            vayo3::NedPair(in, out, info, g, vayo3::ErrLine(errLines, p), vayo3::ErrLine(errLines, p + 1), p);
        else
            vayo3::NedPlane(in, out, info, g, errTables, vayo3::ErrLine(errLines, p), p);
    }
    return 1;
}

LONG Vayo3NedInit(LONG* errTables, LONG* errLines, DWORD planes)
{
    if (!errTables || !errLines)
        return 0;
    // MakeTbl: error code e weighs e below 2048, e - 4095 from there on.
    static const int kWeight[4] = {2048, 1136, 592, 320};
    for (int k = 0; k < 4; ++k)
        for (int e = 0; e < 4096; ++e)
            errTables[k * 4096 + e] = (e < 2048 ? e : e - 4095) * kWeight[k];
    // ClrQerrbuf
    std::memset(errLines, 0, size_t(planes) * kVayo3ErrLineLen * sizeof(LONG));
    return 1;
}

}  // extern "C"
