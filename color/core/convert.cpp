// The fourteen RGB-to-ink converters, one template over ink count, colour treatment and
// input form.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "color/core/kernels.h"
#include "common/cpu.h"
#include "common/target.h"

#if defined(__x86_64__)
#include "common/simd512.h"
#endif

namespace vayo3 {
namespace {

enum class Treat { Mask, Icm, None, Luma };

inline int Clamp12(int v) { return v < 0 ? 0 : (v > 4095 ? 4095 : v); }
inline int Index12(int v) { return v > 4095 ? 4095 : v; }

// Scales an amount by a percentage factor (4096 = 100 %), saturating at +-4095.
inline int Scale(int m, int64_t factor)
{
    int64_t p = m * factor;
    if (p >= (int64_t(1) << 24))
        return 4095;
    if (p < -(int64_t(4095) << 12))
        return -4095;
    return int(p >> 12);
}

struct Settings {
    int width, lines, planes;
    size_t inLine;        // bytes from one input line to the next
    size_t colourLine;    // bytes between the colour lines of one input line ("Sen")
    size_t outPlane;      // words from one plane line to the next
    WORD dens[256];       // 8-bit level -> density through pGamma
    const SHORT* mask;
    int zero[4][7];       // masking entry of a zero term, per ink row and term
    int zeroSum[4];       // their sum over the seven terms
    bool zeroTerms;       // some entry of a zero term is not 0
    bool adjust;
    int64_t fpos[4], fneg[4];
    int maxDensity;
    const WORD* uca[4];
    const WORD* ink[4];
    const WORD* trc[6];
    // Six inks: the split and tone curve of cyan, light cyan, magenta, light magenta composed
    // into one table each, for bands large enough to repay building them.
    bool composed;
    WORD split[4][4096];
    const signed char* shade[6];
    int shadeCols[6];
    bool shading;
};

template <int Inks, Treat T>
LONG Prepare(Settings& s, PCMMINFO info, DWORD planes, int step, bool lines)
{
    if (info->wWidth > kVayo3MaxBand)
        return -1;
    if (info->wLines > kVayo3MaxBand)
        return -2;
    if (T == Treat::Luma && info->wMonoTRC >= 4)
        return -3;
    if (planes < DWORD(Inks) || !info->pTRC)
        return 0;
    if (T != Treat::Luma && !info->pGamma)
        return 0;
    if (T == Treat::Mask && (!info->pMask || !info->pUCABG))
        return 0;
    if (T == Treat::Icm && !info->pUCABG)
        return 0;
    if (Inks == 6 && !info->pInk)
        return 0;

    s.width = info->wWidth;
    s.lines = info->wLines;
    s.planes = int(planes);
    s.colourLine = PadLine(size_t(s.width), info->wInAlign);
    s.inLine = lines ? 3 * s.colourLine : PadLine(size_t(step) * s.width, info->wInAlign);
    s.outPlane = PadLine(2 * size_t(s.width), info->wOutAlign) / 2;
    s.maxDensity = int(std::min<DWORD>(info->dwMaxDensity, 0x7FFF));
    for (int p = 0; p < 6; ++p)
        s.trc[p] = info->pTRC + 4096 * p;
    if (T == Treat::Luma)
        return 1;

    for (int v = 0; v < 256; ++v)
        s.dens[v] = WORD(Index12(info->pGamma[v * 4095 / 255]));
    s.adjust = false;
    for (int r = 0; r < 4; ++r) {
        int a = info->sAdjust[r];
        s.adjust |= a != 0;
        s.fpos[r] = int64_t(100 + a) * 4096 / 100;
        s.fneg[r] = int64_t(100 - a) * 4096 / 100;
    }
    if (info->pUCABG)
        for (int r = 0; r < 4; ++r)
            s.uca[r] = info->pUCABG + 4096 * r;
    s.composed = false;
    if (Inks == 6) {
        for (int r = 0; r < 4; ++r)
            s.ink[r] = info->pInk + 4096 * r;
        s.composed = size_t(s.width) * s.lines >= 4 * 4096;
        // Order of use: cyan (ink 0, tone 0), magenta (ink 2, tone 1), light cyan (ink 1,
        // tone 4), light magenta (ink 3, tone 5).
        static const int kInk[4] = {0, 2, 1, 3}, kTone[4] = {0, 1, 4, 5};
        for (int j = 0; s.composed && j < 4; ++j)
            for (int x = 0; x < 4096; ++x)
                s.split[j][x] = s.trc[kTone[j]][Index12(s.ink[kInk[j]][x])];
    }
    if (T == Treat::Mask) {
        s.mask = info->pMask;
        s.zeroTerms = false;
        for (int r = 0; r < 4; ++r) {
            s.zeroSum[r] = 0;
            for (int k = 0; k < 7; ++k) {
                s.zero[r][k] = s.mask[(r * 7 + k) * 4096];
                s.zeroSum[r] += s.zero[r][k];
                s.zeroTerms |= s.zero[r][k] != 0;
            }
        }
    }
    // Head shading: each ink reads its own row from its offset; columns beyond the row get
    // no correction instead of a read past it.
    s.shading = info->wShadeRowLen != 0 && info->pShade;
    for (int p = 0; p < 6; ++p) {
        s.shade[p] = nullptr;
        s.shadeCols[p] = 0;
        if (s.shading && p < Inks) {
            int off = info->wShadeOffset[p], len = info->wShadeRowLen;
            s.shade[p] = info->pShade + size_t(p) * len + off;
            s.shadeCols[p] = off < len ? std::min(s.width, len - off) : 0;
        }
    }
    return 1;
}

// Ink amounts of one pixel before the tone curves: cyan, magenta, yellow, black.
template <Treat T>
inline void Separate(const Settings& s, int a, int b, int c, int out[4])
{
    if constexpr (T == Treat::Mask) {
        // Seven terms, at most three of them non-zero: the grey part (the smallest density),
        // the excess of the largest over the middle one (single-colour term of the largest),
        // and the excess of the middle over the smallest (pair term of the two largest).
        // Which of two equal densities names a term does not matter: that term is then 0.
        const int mn = std::min({a, b, c}), mx = std::max({a, b, c}), mid = a + b + c - mn - mx;
        const int single = a == mx ? 0 : (b == mx ? 1 : 2);
        const int pair = 3 + (a == mn ? 0 : (b == mn ? 1 : 2));
        const int k1 = single * 4096 + (mx - mid), k2 = pair * 4096 + (mid - mn), k6 = 6 * 4096 + mn;
        int m[4];
        for (int r = 0; r < 4; ++r) {
            const SHORT* row = s.mask + r * 7 * 4096;
            m[r] = row[k1] + row[k2] + row[k6];
            if (s.zeroTerms)
                m[r] += s.zeroSum[r] - s.zero[r][single] - s.zero[r][pair] - s.zero[r][6];
        }
        if (s.adjust) {
            for (int r = 0; r < 4; ++r)
                m[r] = Scale(m[r], m[r] >= 0 ? s.fpos[r] : s.fneg[r]);
        }
        const int g = Clamp12(m[3]);
        out[0] = Clamp12(s.uca[0][g] + m[0]);
        out[1] = Clamp12(s.uca[1][g] + m[1]);
        out[2] = Clamp12(s.uca[2][g] + m[2]);
        out[3] = Index12(s.uca[3][g]);
    } else if constexpr (T == Treat::Icm) {
        const int n = std::min({a, b, c});
        out[0] = Clamp12(s.uca[0][n] + a - n);
        out[1] = Clamp12(s.uca[1][n] + b - n);
        out[2] = Clamp12(s.uca[2][n] + c - n);
        out[3] = Index12(s.uca[3][n]);
    } else {
        const int n = std::min({a, b, c});
        out[0] = a - n, out[1] = b - n, out[2] = c - n, out[3] = n;
        if (s.adjust)
            for (int r = 0; r < 4; ++r)
                out[r] = Clamp12(Scale(out[r], s.fpos[r]));
    }
}

inline int Shade(int v, int sh)
{
    return Clamp12(v + ((sh * 4096 * v) / 100 >> 12));
}

// Reads pixel x of an input line: interleaved with a fixed or given step, or colour lines.
template <int Step>
inline void ReadPixel(const BYTE* line, int x, int step, size_t colourLine, int& r, int& g, int& b)
{
    if constexpr (Step < 0) {
        r = line[x], g = line[colourLine + x], b = line[2 * colourLine + x];
    } else {
        const BYTE* p = line + size_t(x) * (Step ? Step : step);
        r = p[0], g = p[1], b = p[2];
    }
}

#if defined(__x86_64__)
#define VAYO3_AVX2 __attribute__((target("avx2")))

// Entry idx of a 16-bit table, read as the aligned pair holding it: never past the table.
template <bool Signed>
VAYO3_AVX2 inline __m256i Lookup16(const void* table, __m256i idx)
{
    const __m256i pair = _mm256_i32gather_epi32(static_cast<const int*>(table), _mm256_srli_epi32(idx, 1), 4);
    const __m256i odd = _mm256_slli_epi32(_mm256_and_si256(idx, _mm256_set1_epi32(1)), 4);
    if constexpr (Signed)
        return _mm256_srai_epi32(_mm256_sllv_epi32(pair, _mm256_sub_epi32(_mm256_set1_epi32(16), odd)), 16);
    else
        return _mm256_and_si256(_mm256_srlv_epi32(pair, odd), _mm256_set1_epi32(0xFFFF));
}

VAYO3_AVX2 inline __m256i Clamp12V(__m256i v)
{
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(4095));
}

// v x maxDensity / 4095 for 0 <= v <= 4095: a float estimate, corrected by one.
VAYO3_AVX2 inline __m256i LimitV(__m256i v, __m256i maxDensity)
{
    const __m256i x = _mm256_mullo_epi32(v, maxDensity), d = _mm256_set1_epi32(4095);
    __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(x), _mm256_set1_ps(1.0f / 4095.0f)));
    const __m256i r = _mm256_sub_epi32(x, _mm256_mullo_epi32(q, d));
    q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(_mm256_setzero_si256(), r));      // r < 0: one less
    q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(r, _mm256_set1_epi32(4094)));     // r >= 4095: one more
    return _mm256_min_epi32(q, d);
}

VAYO3_AVX2 inline void StoreWords(WORD* p, __m256i v)
{
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
}

// Tables of the masking converter repacked for fewer gathers, process-wide as the halftoners'
// line buffers are (one band at a time): the four ink rows' masking entries of one term
// and amount side by side (one 64-bit gather reads all four), the same of the grey
// component curves, and for six inks the dark and light split of cyan and of magenta, which
// share their amount, as the two halves of one 32-bit entry.
// The grey component curves' black row holds the finished black ink (clamped, limited and
// through its tone curve), which depends on the grey amount alone; the masking entries of
// the grey term (term 6) are also kept by the 8-bit level whose density the grey amount is.
alignas(64) uint64_t g_maskRows[7 * 4096];
alignas(64) uint64_t g_ucaRows[4096];
alignas(64) uint64_t g_greyRows[256];
alignas(64) uint32_t g_splitPairs[2][4096];

// The masking entries are products: entry v of a row is clamp(c v >> 12, -32768, 4095) for the
// row's coefficient c (Vayo3MaskInit). Where every row of the band's table is such a product
// of a coefficient that fits 16 bits (so that c v is one 16-bit multiply-add and never
// reaches -32768 x 4096), the vector converters work the entries out from the coefficients
// instead of reading them from the repacked table, whose 224 KiB do not stay in the nearest
// cache: g_maskLinear, and the coefficients of ink row r for terms 0 .. 6 in
// g_maskCoef[r][0 .. 6]. Each row is checked entry by entry against its coefficient, so any
// other table takes the repacked one.
alignas(32) int32_t g_maskCoef[4][8];
bool g_maskLinear = false;

constexpr int32_t kLinearCoefLimit = int32_t(1) << 15;

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Whether entry v of row is clamp(c v >> 12, -32768, 4095) for every v, for c within 16
// bits: c v then fits 32 bits and c v >> 12 never falls below -32768. Built for AVX2, which
// the converters that use the coefficients need: the check runs for every large band.
VAYO3_AVX2 bool RowIsProduct(const SHORT* row, int32_t c)
{
    int differ = 0;
    for (int32_t v = 0; v < 4096; ++v)
        differ |= row[v] ^ std::min((c * v) >> 12, 4095);
    return differ == 0;
}

// The coefficient (within 16 bits) whose products the row holds: found from the last
// entry that is not clamped (c lies where c v >> 12 gives it), each candidate checked
// against every entry; false where none does.
VAYO3_AVX2 bool ProductCoefficient(const SHORT* row, int32_t* coef)
{
    int v = 4095;
    while (v > 0 && (row[v] == 4095 || row[v] == -32768))
        --v;
    if (v == 0)
        return false;  // clamped from the first entry on: c is too large to be worth finding
    const int64_t lo = -FloorDiv(-int64_t(row[v]) * 4096, v), hi = FloorDiv(int64_t(row[v]) * 4096 + 4095, v);
    for (int64_t c = lo; c <= hi && c < lo + 64; ++c)
        if (c >= -kLinearCoefLimit && c < kLinearCoefLimit && RowIsProduct(row, int32_t(c))) {
            *coef = int32_t(c);
            return true;
        }
    return false;
}

VAYO3_AVX2 bool FindMaskCoefficients(const SHORT* mask, int32_t (&coef)[4][8])
{
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 7; ++k)
            if (!ProductCoefficient(mask + (r * 7 + k) * 4096, &coef[r][k]))
                return false;
        coef[r][7] = 0;
    }
    return true;
}

// Bands at least this large repay repacking the tables.
constexpr size_t kPackedPixels = 4 * 4096;

// The inks of recently converted colours, for bands with the repacked tables: documents and
// photographs repeat colours (a gradient's colours recur a line later a pixel over, a
// photograph's dark and flat parts recur), and a colour found here costs four gathers
// instead of fifteen; a line uses it while it pays (ColourUse). Direct-mapped by a hash of
// the colour (32768 entries, some lines' colours); an entry holds the colour with the mark
// of its band in the top byte and its inks as 16-bit pairs: (0, 1), (2, 3), (4, 5). Every
// band (whose settings made what it holds) has a new mark, 1 .. 255, so that the entries of
// the bands before match none; the cache is cleared when the marks run out.
struct alignas(16) ColourEntry {
    uint32_t key, ink[3];
};
constexpr int kColourBits = 15;
alignas(64) ColourEntry g_colours[1 << kColourBits];
uint32_t g_colourMark = 255;

// The mark of a new band.
uint32_t NewColourMark()
{
    if (++g_colourMark > 255) {
        std::memset(g_colours, 0, sizeof g_colours);
        g_colourMark = 1;
    }
    return g_colourMark;
}

// Whether a line uses the cache: while the lines before found at least a third of their
// groups of eight there; one line in kColourProbe tries again after lines that did not.
struct ColourUse {
    bool on = true;
    bool ahead = true;  // the line's slots are worked out ahead (lines that look most groups up)
    int looked = 0, found = 0;
    uint32_t mark = 0;  // the band's mark, in the top byte
};
constexpr int kColourProbe = 16;

// Four tables of 4096 16-bit entries side by side: out[v] holds entry v of rows[0] .. rows[3],
// row r in bits 16 r .. 16 r + 15; eight entries at a time.
void Interleave4(const void* const rows[4], uint64_t* out)
{
    const auto* r0 = static_cast<const __m128i*>(rows[0]);
    const auto* r1 = static_cast<const __m128i*>(rows[1]);
    const auto* r2 = static_cast<const __m128i*>(rows[2]);
    const auto* r3 = static_cast<const __m128i*>(rows[3]);
    auto* o = reinterpret_cast<__m128i*>(out);
    for (int i = 0; i < 4096 / 8; ++i) {
        const __m128i a = _mm_loadu_si128(r0 + i), b = _mm_loadu_si128(r1 + i);
        const __m128i c = _mm_loadu_si128(r2 + i), d = _mm_loadu_si128(r3 + i);
        const __m128i ab0 = _mm_unpacklo_epi16(a, b), ab1 = _mm_unpackhi_epi16(a, b);
        const __m128i cd0 = _mm_unpacklo_epi16(c, d), cd1 = _mm_unpackhi_epi16(c, d);
        _mm_storeu_si128(o + 4 * i, _mm_unpacklo_epi32(ab0, cd0));
        _mm_storeu_si128(o + 4 * i + 1, _mm_unpackhi_epi32(ab0, cd0));
        _mm_storeu_si128(o + 4 * i + 2, _mm_unpacklo_epi32(ab1, cd1));
        _mm_storeu_si128(o + 4 * i + 3, _mm_unpackhi_epi32(ab1, cd1));
    }
}

void PackTables(const Settings& s, int inks)
{
    g_maskLinear = FindMaskCoefficients(s.mask, g_maskCoef);
    for (int k = 0; k < 7 && !g_maskLinear; ++k) {
        const void* rows[4];
        for (int r = 0; r < 4; ++r)
            rows[r] = s.mask + (r * 7 + k) * 4096;
        Interleave4(rows, g_maskRows + k * 4096);
    }
    const void* uca[4] = {s.uca[0], s.uca[1], s.uca[2], s.uca[3]};
    Interleave4(uca, g_ucaRows);
    for (int v = 0; v < 4096; ++v) {
        int k = Index12(s.uca[3][v]);
        if (s.maxDensity != 4095)
            k = Index12(k * s.maxDensity / 4095);
        g_ucaRows[v] = (g_ucaRows[v] & 0xFFFFFFFFFFFFull) | uint64_t(s.trc[3][k]) << 48;
    }
    for (int v = 0; v < 256 && !g_maskLinear; ++v)
        g_greyRows[v] = g_maskRows[6 * 4096 + s.dens[v]];
    if (inks == 6)
        for (int j = 0; j < 2; ++j)
            for (int v = 0; v < 4096; ++v)
                g_splitPairs[j][v] = uint32_t(s.split[j][v]) | uint32_t(s.split[j + 2][v]) << 16;
}

// Four 16-bit rows of a packed table at the eight amounts idx, as four vectors of eight
// 32-bit lanes (row r in out[r]); the rows' entries sign- or zero-extended. Each 64-bit
// gather takes four pixels; they are taken as 0, 1, 4, 5 and 2, 3, 6, 7, the order in
// which the in-lane transposes below give them back as 0 .. 7.
// Entries i and j of a 64-bit table in the low halves of the two 128-bit lanes.
VAYO3_AVX2 inline __m256i EntryPair64(const uint64_t* table, uint32_t i, uint32_t j)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + i))),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + j)), 1);
}

VAYO3_AVX2 inline void GatherRows(const uint64_t* table, __m256i idx, __m256i (&lo)[2], __m256i (&hi)[2])
{
    alignas(32) uint32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), idx);
    // lo[0]: pixels 0 | 4 (rows 0 .. 3 as 16-bit), hi[0]: 1 | 5; lo[1]: 2 | 6, hi[1]: 3 | 7.
    lo[0] = EntryPair64(table, at[0], at[4]), hi[0] = EntryPair64(table, at[1], at[5]);
    lo[1] = EntryPair64(table, at[2], at[6]), hi[1] = EntryPair64(table, at[3], at[7]);
}

// Pixels' four rows as 32-bit lanes, x0: pixels 0 | 4, x1: 1 | 5, x2: 2 | 6, x3: 3 | 7 (rows
// 0 .. 3 in each half), transposed into one vector of the eight pixels per row.
VAYO3_AVX2 inline void TransposeRows(__m256i x0, __m256i x1, __m256i x2, __m256i x3, __m256i (&out)[4])
{
    const __m256i y0 = _mm256_unpacklo_epi32(x0, x1), y1 = _mm256_unpackhi_epi32(x0, x1);
    const __m256i y2 = _mm256_unpacklo_epi32(x2, x3), y3 = _mm256_unpackhi_epi32(x2, x3);
    // y0: p0r0 p1r0 p0r1 p1r1 | p4r0 p5r0 p4r1 p5r1; y2 the same of 2, 3 and 6, 7.
    out[0] = _mm256_unpacklo_epi64(y0, y2);
    out[1] = _mm256_unpackhi_epi64(y0, y2);
    out[2] = _mm256_unpacklo_epi64(y1, y3);
    out[3] = _mm256_unpackhi_epi64(y1, y3);
}

// a + b + c of the four 16-bit rows in the low halves of each 128-bit lane, exactly in 32 bits.
VAYO3_AVX2 inline __m256i SumRows(__m256i a, __m256i b, __m256i c)
{
    const __m256i ones = _mm256_set1_epi16(1);
    return _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), ones),
                            _mm256_madd_epi16(_mm256_unpacklo_epi16(c, _mm256_setzero_si256()), ones));
}

// The masking sums of the four rows, row[k1] + row[k2] + row[k6], from the packed entries.
// The grey term's entries are read from g_greyRows by the 8-bit level of the least dense
// colour (least), whose density the grey amount is.
VAYO3_AVX2 inline void MaskSums(__m256i k1, __m256i k2, __m256i least, __m256i (&m)[4])
{
    __m256i l1[2], h1[2], l2[2], h2[2], l6[2], h6[2];
    GatherRows(g_maskRows, k1, l1, h1);
    GatherRows(g_maskRows, k2, l2, h2);
    GatherRows(g_greyRows, least, l6, h6);
    TransposeRows(SumRows(l1[0], l2[0], l6[0]), SumRows(h1[0], h2[0], h6[0]), SumRows(l1[1], l2[1], l6[1]),
                  SumRows(h1[1], h2[1], h6[1]), m);
}

// One masking term of a row from its coefficients (g_maskLinear): min(c amount >> 12, 4095),
// c the coefficient of each lane's term; amount (0 .. 4095) in the low half of each lane, c
// sign-extended, so that one 16-bit multiply-add makes the product.
VAYO3_AVX2 inline __m256i MaskTerm(__m256i c, __m256i amount)
{
    return _mm256_min_epi32(_mm256_srai_epi32(_mm256_madd_epi16(c, amount), 12), _mm256_set1_epi32(4095));
}

// The masking sums of the four rows from the coefficients: terms single (0 .. 2) and pair
// (3 .. 5) of each lane at their amounts, and the grey term (6) at the least density mn.
VAYO3_AVX2 inline void LinearMaskSums(__m256i single, __m256i a1, __m256i pair, __m256i a2, __m256i mn, __m256i (&m)[4])
{
    for (int r = 0; r < 4; ++r) {
        const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(g_maskCoef[r]));
        m[r] = _mm256_add_epi32(_mm256_add_epi32(MaskTerm(_mm256_permutevar8x32_epi32(c, single), a1),
                                                 MaskTerm(_mm256_permutevar8x32_epi32(c, pair), a2)),
                                MaskTerm(_mm256_set1_epi32(g_maskCoef[r][6]), mn));
    }
}

// The four grey component curves at g, zero-extended.
VAYO3_AVX2 inline void UcaRows(__m256i g, __m256i (&u)[4])
{
    __m256i lo[2], hi[2];
    GatherRows(g_ucaRows, g, lo, hi);
    const __m256i zero = _mm256_setzero_si256();
    TransposeRows(_mm256_unpacklo_epi16(lo[0], zero), _mm256_unpacklo_epi16(hi[0], zero),
                  _mm256_unpacklo_epi16(lo[1], zero), _mm256_unpacklo_epi16(hi[1], zero), u);
}

// Eight 3-byte pixels from p as 32-bit lanes, spread by the shuffle given.
VAYO3_AVX2 inline __m256i EightPixels(const BYTE* p, __m256i spread)
{
    return _mm256_shuffle_epi8(_mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                               spread);
}

// The cache slots of eight colours.
VAYO3_AVX2 inline __m256i ColourSlots(__m256i v)
{
    return _mm256_srli_epi32(_mm256_mullo_epi32(v, _mm256_set1_epi32(int(0x9E3779B1u))), 32 - kColourBits);
}

// The slots of the colours of each group are worked out two groups ahead, into a ring, and
// their entries asked for then, so that the group finds them in the nearest cache. A group's
// slots are read again when its inks are kept, after the slots of the step's later groups
// have been worked out ahead: the ring holds a step's groups and the two beyond its last.
constexpr int kAhead = 16;  // pixels
constexpr int kStepGroups = 3;  // groups of eight a step of the AVX2 converter (MaskLineAvx2)
constexpr int kRingGroups = 8;
static_assert(kRingGroups >= kStepGroups + kAhead / 8 && (kRingGroups & (kRingGroups - 1)) == 0,
              "the slots of a step's groups are overwritten before their inks are kept");
struct ColourSlotRing {
    alignas(32) uint32_t at[kRingGroups][8];
};

VAYO3_AVX2 inline const uint32_t* SlotsAt(ColourSlotRing& ring, int x, __m256i v, bool prefetch)
{
    uint32_t* at = ring.at[(x / 8) & (kRingGroups - 1)];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), ColourSlots(v));
    if (prefetch)
        for (int i = 0; i < 8; ++i)
            _mm_prefetch(reinterpret_cast<const char*>(&g_colours[at[i]]), _MM_HINT_T0);
    return at;
}

// Entries i and j of the colour cache as the low and high halves of a vector.
VAYO3_AVX2 inline __m256i EntryPair(uint32_t i, uint32_t j)
{
    const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(&g_colours[i]));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), _mm_load_si128(reinterpret_cast<const __m128i*>(&g_colours[j])), 1);
}

// The eight colours `key` (with the band's mark) at their slots of the colour cache: when every one is
// there, their inks into out and true. The entries are read whole by plain loads, which
// overlap their cache misses where gathers do not, and transposed into the keys and the
// three ink pairs.
VAYO3_AVX2 inline bool LookUpColours(const uint32_t* at, __m256i key, __m256i (&out)[6], int inks)
{
    // e[i]: the entries of lanes i and i + 4 (key, pair 0, 1, 2).
    const __m256i e0 = EntryPair(at[0], at[4]), e1 = EntryPair(at[1], at[5]);
    const __m256i e2 = EntryPair(at[2], at[6]), e3 = EntryPair(at[3], at[7]);
    const __m256i t0 = _mm256_unpacklo_epi32(e0, e1), t1 = _mm256_unpackhi_epi32(e0, e1);
    const __m256i t2 = _mm256_unpacklo_epi32(e2, e3), t3 = _mm256_unpackhi_epi32(e2, e3);
    const __m256i found = _mm256_unpacklo_epi64(t0, t2);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(found, key)) != -1)
        return false;
    const __m256i pairs[3] = {_mm256_unpackhi_epi64(t0, t2), _mm256_unpacklo_epi64(t1, t3), _mm256_unpackhi_epi64(t1, t3)};
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    for (int pair = 0; pair < inks / 2; ++pair) {
        out[2 * pair] = _mm256_and_si256(pairs[pair], low);
        out[2 * pair + 1] = _mm256_srli_epi32(pairs[pair], 16);
    }
    return true;
}

// The eight colours and their inks `out` into the colour cache (of lanes sharing a slot, one
// stays).
VAYO3_AVX2 inline void KeepColours(const uint32_t* at, __m256i key, const __m256i* out, int inks)
{
    __m256i pair[3];
    for (int p = 0; p < 3; ++p)
        pair[p] = 2 * p < inks ? _mm256_or_si256(out[2 * p], _mm256_slli_epi32(out[2 * p + 1], 16)) : _mm256_setzero_si256();
    // Lane j's entry (key, pair 0, 1, 2) as 128 bits: a 4 x 8 transpose.
    const __m256i kp0 = _mm256_unpacklo_epi32(key, pair[0]), kp1 = _mm256_unpackhi_epi32(key, pair[0]);
    const __m256i pp0 = _mm256_unpacklo_epi32(pair[1], pair[2]), pp1 = _mm256_unpackhi_epi32(pair[1], pair[2]);
    const __m256i e[4] = {_mm256_unpacklo_epi64(kp0, pp0), _mm256_unpackhi_epi64(kp0, pp0),
                          _mm256_unpacklo_epi64(kp1, pp1), _mm256_unpackhi_epi64(kp1, pp1)};
    // e[i] holds lane i in its low half and lane i + 4 in its high half.
    for (int i = 0; i < 4; ++i) {
        _mm_store_si128(reinterpret_cast<__m128i*>(&g_colours[at[i]]), _mm256_castsi256_si128(e[i]));
        _mm_store_si128(reinterpret_cast<__m128i*>(&g_colours[at[i + 4]]), _mm256_extracti128_si256(e[i], 1));
    }
}

// What a group of pixels needs, settled in order along a line: a group equal to the last
// pixel before it repeats that pixel's inks, one of white and black only needs no look-up,
// the colour cache may hold it, else it is converted.
enum GroupNeed { kRepeat, kPlain, kFound, kConvert };

// The inks of G groups of eight colours (v: as 32-bit lanes) taken step by step together,
// each step for every group before the next, so that the gathers of one group overlap those
// of the other instead of waiting on their own chain; white and black lanes (special) come
// out as white and black. Packed: with the repacked tables above.
template <int N, bool Packed, int G>
VAYO3_AVX2 inline void ConvertGroupsAvx2(const Settings& s, const __m256i* v, const __m256i* special,
                                         const __m256i* blackInk, __m256i (*out)[6])
{
    const __m256i byte = _mm256_set1_epi32(255), maxDensity = _mm256_set1_epi32(s.maxDensity);
    const bool limit = s.maxDensity != 4095;
    const __m256i one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2);
    // The densities of the three colours by scalar loads, which the processor runs beside
    // the vector work, where three gathers a group would wait on the gather unit.
    __m256i a[G], b[G], c[G];
    {
        alignas(32) uint8_t bytes[G][32];
        alignas(32) uint32_t dens[G][3][8];
        for (int g = 0; g < G; ++g)
            _mm256_store_si256(reinterpret_cast<__m256i*>(bytes[g]), v[g]);
        for (int g = 0; g < G; ++g)
            for (int i = 0; i < 8; ++i) {
                dens[g][0][i] = s.dens[bytes[g][4 * i]];
                dens[g][1][i] = s.dens[bytes[g][4 * i + 1]];
                dens[g][2][i] = s.dens[bytes[g][4 * i + 2]];
            }
        for (int g = 0; g < G; ++g) {
            a[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(dens[g][0]));
            b[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(dens[g][1]));
            c[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(dens[g][2]));
        }
    }
    __m256i m[G][4];
    for (int g = 0; g < G; ++g) {
        const __m256i mn = _mm256_min_epi32(_mm256_min_epi32(a[g], b[g]), c[g]);
        const __m256i mx = _mm256_max_epi32(_mm256_max_epi32(a[g], b[g]), c[g]);
        const __m256i mid = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(a[g], b[g]), c[g]), mn), mx);
        const __m256i single = _mm256_blendv_epi8(_mm256_blendv_epi8(two, one, _mm256_cmpeq_epi32(b[g], mx)),
                                                  _mm256_setzero_si256(), _mm256_cmpeq_epi32(a[g], mx));
        const __m256i pair = _mm256_add_epi32(
            _mm256_set1_epi32(3), _mm256_blendv_epi8(_mm256_blendv_epi8(two, one, _mm256_cmpeq_epi32(b[g], mn)),
                                                     _mm256_setzero_si256(), _mm256_cmpeq_epi32(a[g], mn)));
        const __m256i k1 = _mm256_add_epi32(_mm256_slli_epi32(single, 12), _mm256_sub_epi32(mx, mid));
        const __m256i k2 = _mm256_add_epi32(_mm256_slli_epi32(pair, 12), _mm256_sub_epi32(mid, mn));
        if (Packed && g_maskLinear) {
            LinearMaskSums(single, _mm256_sub_epi32(mx, mid), pair, _mm256_sub_epi32(mid, mn), mn, m[g]);
        } else if constexpr (Packed) {
            const __m256i aMin = _mm256_cmpeq_epi32(a[g], mn), bMin = _mm256_cmpeq_epi32(b[g], mn);
            const __m256i least = _mm256_blendv_epi8(
                _mm256_blendv_epi8(_mm256_srli_epi32(v[g], 16), _mm256_and_si256(_mm256_srli_epi32(v[g], 8), byte), bMin),
                _mm256_and_si256(v[g], byte), aMin);
            MaskSums(k1, k2, least, m[g]);
        } else {
            const __m256i k6 = _mm256_add_epi32(_mm256_set1_epi32(6 * 4096), mn);
            for (int r = 0; r < 4; ++r) {
                const SHORT* row = s.mask + r * 7 * 4096;
                m[g][r] = _mm256_add_epi32(_mm256_add_epi32(Lookup16<true>(row, k1), Lookup16<true>(row, k2)),
                                           Lookup16<true>(row, k6));
            }
        }
    }
    __m256i k[G][4];
    for (int g = 0; g < G; ++g) {
        __m256i u[4];
        const __m256i grey = Clamp12V(m[g][3]);
        if constexpr (Packed) {
            UcaRows(grey, u);
        } else {
            for (int r = 0; r < 4; ++r)
                u[r] = Lookup16<false>(s.uca[r], grey);
        }
        for (int r = 0; r < 3; ++r)
            k[g][r] = Clamp12V(_mm256_add_epi32(u[r], m[g][r]));
        k[g][3] = _mm256_min_epi32(u[3], _mm256_set1_epi32(4095));
        if (limit)
            for (int r = 0; r < (Packed ? 3 : 4); ++r)
                k[g][r] = LimitV(k[g][r], maxDensity);
        if constexpr (Packed)
            out[g][3] = u[3];  // black, limited and toned (PackTables)
    }
    for (int g = 0; g < G; ++g) {
        if constexpr (N == 4) {
            for (int q = 0; q < 4; ++q)
                if (!Packed || q != 3)
                    out[g][q] = Lookup16<false>(s.trc[q], k[g][q]);
        } else if constexpr (Packed) {
            const __m256i low = _mm256_set1_epi32(0xFFFF);
            const __m256i cy = _mm256_i32gather_epi32(reinterpret_cast<const int*>(g_splitPairs[0]), k[g][0], 4);
            const __m256i mg = _mm256_i32gather_epi32(reinterpret_cast<const int*>(g_splitPairs[1]), k[g][1], 4);
            out[g][0] = _mm256_and_si256(cy, low), out[g][4] = _mm256_srli_epi32(cy, 16);
            out[g][1] = _mm256_and_si256(mg, low), out[g][5] = _mm256_srli_epi32(mg, 16);
            out[g][2] = Lookup16<false>(s.trc[2], k[g][2]);
        } else {
            out[g][0] = Lookup16<false>(s.split[0], k[g][0]);
            out[g][1] = Lookup16<false>(s.split[1], k[g][1]);
            out[g][2] = Lookup16<false>(s.trc[2], k[g][2]);
            out[g][3] = Lookup16<false>(s.trc[3], k[g][3]);
            out[g][4] = Lookup16<false>(s.split[2], k[g][0]);
            out[g][5] = Lookup16<false>(s.split[3], k[g][1]);
        }
        for (int q = 0; q < N; ++q)
            out[g][q] = _mm256_andnot_si256(special[g], out[g][q]);
        out[g][3] = _mm256_or_si256(out[g][3], blackInk[g]);
    }
}

// The masking converter on 3-byte pixels, eight at a time in 32-bit lanes; settings without
// shading, adjustment or zero-term entries, and for six inks with the composed split
// tables. Returns the pixels of the line it did (a multiple of eight).
// Packed: with the repacked tables above, three groups a step where the line has them (what
// each needs settled in order, the groups left to convert converted together, their inks
// stored in order).
template <int N, bool Packed>
VAYO3_AVX2 int MaskLineAvx2(const Settings& s, const BYTE* line, WORD* o, unsigned used[6], ColourUse& cache)
{
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                            4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    __m256i any[6], last[6];
    for (int q = 0; q < 6; ++q)
        any[q] = last[q] = _mm256_setzero_si256();
    // Eight pixels all equal to the previous group's last repeat its outputs (flat areas).
    const __m256i lastLane = _mm256_set1_epi32(7);
    __m256i lastPixel = _mm256_set1_epi32(-1);  // no pixel yet
    int x = 0;
    ColourSlotRing ring;
    const bool cached = Packed && cache.on, ahead = cached && cache.ahead;
    for (int g = 0; ahead && g < kAhead && g + 8 <= s.width; g += 8)
        SlotsAt(ring, g, EightPixels(line + 3 * g, spread), false);
    while (x + 8 <= s.width) {
        constexpr int kGroups = Packed ? kStepGroups : 1;
        const int groups = std::min(kGroups, (s.width - x) / 8);
        __m256i v[kGroups], special[kGroups], blackInk[kGroups], key[kGroups], out[kGroups][6];
        const uint32_t* slots[kGroups];
        GroupNeed need[kGroups];
        for (int g = 0; g < groups; ++g) {
            const int gx = x + 8 * g;
            if (ahead && gx + kAhead + 8 <= s.width)
                SlotsAt(ring, gx + kAhead, EightPixels(line + 3 * (gx + kAhead), spread), true);
            v[g] = EightPixels(line + 3 * gx, spread);
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(v[g], lastPixel)) == -1) {
                need[g] = kRepeat;
                continue;
            }
            lastPixel = _mm256_permutevar8x32_epi32(v[g], lastLane);
            const __m256i white = _mm256_cmpeq_epi32(v[g], _mm256_set1_epi32(0xFFFFFF));
            const __m256i black = _mm256_cmpeq_epi32(v[g], _mm256_setzero_si256());
            // White gives nothing, black full black and nothing else.
            special[g] = _mm256_or_si256(white, black);
            blackInk[g] = _mm256_and_si256(black, _mm256_set1_epi32(4095));
            if (_mm256_movemask_epi8(special[g]) == -1) {
                // Only white and black (text, strokes): nothing to look up.
                need[g] = kPlain;
                for (int q = 0; q < N; ++q)
                    out[g][q] = q == 3 ? blackInk[g] : _mm256_setzero_si256();
                continue;
            }
            need[g] = kConvert;
            if (cached) {
                slots[g] = ahead ? ring.at[(gx / 8) & (kRingGroups - 1)] : SlotsAt(ring, gx, v[g], false);
                key[g] = _mm256_or_si256(v[g], _mm256_set1_epi32(int(cache.mark)));
                ++cache.looked;
                if (LookUpColours(slots[g], key[g], out[g], N)) {
                    ++cache.found;
                    need[g] = kFound;
                }
            }
        }
        {
            // The groups to convert, side by side.
            int at[kGroups], count = 0;
            __m256i cv[kGroups], cs[kGroups], cb[kGroups], co[kGroups][6];
            for (int g = 0; g < groups; ++g)
                if (need[g] == kConvert) {
                    at[count] = g, cv[count] = v[g], cs[count] = special[g], cb[count] = blackInk[g];
                    ++count;
                }
            if constexpr (kGroups == 3) {
                if (count == 3)
                    ConvertGroupsAvx2<N, Packed, 3>(s, cv, cs, cb, co);
                else if (count == 2)
                    ConvertGroupsAvx2<N, Packed, 2>(s, cv, cs, cb, co);
            }
            if (count == 1)
                ConvertGroupsAvx2<N, Packed, 1>(s, cv, cs, cb, co);
            for (int c = 0; c < count; ++c)
                for (int q = 0; q < 6; ++q)
                    out[at[c]][q] = co[c][q];
        }
        for (int g = 0; g < groups; ++g) {
            if (cached && need[g] == kConvert)
                KeepColours(slots[g], key[g], out[g], N);
            const int gx = x + 8 * g;
            for (int q = 0; q < N; ++q) {
                const __m256i ink = need[g] == kRepeat ? last[q] : out[g][q];
                StoreWords(o + size_t(q) * s.outPlane + gx, ink);
                if (need[g] != kRepeat) {
                    any[q] = _mm256_or_si256(any[q], ink);
                    last[q] = _mm256_permutevar8x32_epi32(ink, lastLane);
                }
            }
        }
        x += 8 * groups;
    }
    for (int q = 0; q < N; ++q)
        used[q] |= unsigned(_mm256_testz_si256(any[q], any[q]) == 0);
    return x;
}
// The masking converter in 512-bit vectors, sixteen pixels at a time in 32-bit lanes, on the
// repacked tables (bands of kPackedPixels and more): the densities of the three colours by
// word permutes from the 256-entry curve held in registers instead of gathers, the grey
// term's masking entries from a table by the 8-bit level of the least dense colour (the
// same entry: mn is that colour's density), and black taken whole from the grey component
// table, where PackTables folds its limit and tone curve in. The colour cache as the AVX2
// converter keeps it, sixteen colours a look-up. Returns the pixels of the line it did (a
// multiple of sixteen).
// Word 4p + r of sixteen packed entries (words 0 .. 31: pixels 0 .. 7, 32 .. 63: 8 .. 15) to
// rows 0 and 1, and rows 2 and 3, of pixels 0 .. 15.
struct RowOrder {
    alignas(64) uint16_t at[2][32];
};
constexpr RowOrder MakeRowOrder()
{
    RowOrder o{};
    for (int h = 0; h < 2; ++h)
        for (int j = 0; j < 32; ++j) {
            const int row = 2 * h + j / 16, p = j % 16;
            o.at[h][j] = uint16_t((p < 8 ? 0 : 32) + 4 * (p % 8) + row);
        }
    return o;
}
constexpr RowOrder kOrder = MakeRowOrder();

// Bytes of sixteen 3-byte pixels: as 32-bit lanes (red in the low byte), and as word lanes of
// red (0 .. 15) and green (16 .. 31), and of blue.
struct PixelSpread {
    alignas(64) uint8_t lanes[64];
    alignas(64) uint8_t rg[64];
    alignas(64) uint8_t b[64];
};
constexpr PixelSpread MakePixelSpread()
{
    PixelSpread s{};
    for (int i = 0; i < 64; ++i) {
        s.lanes[i] = uint8_t(i % 4 == 3 ? 0 : 3 * (i / 4) + i % 4);
        const int w = i / 2;
        s.rg[i] = uint8_t(i % 2 ? 0 : w < 16 ? 3 * w : 3 * (w - 16) + 1);
        s.b[i] = uint8_t(i % 2 ? 0 : 3 * (w % 16) + 2);
    }
    return s;
}
constexpr PixelSpread kSpread = MakePixelSpread();

HXT_TARGET_BEGIN("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")

// Entry v of a 256-entry table of words held in eight vectors, for 32 word lanes of v.
inline __m512i Curve256(const __m512i (&t)[8], __m512i v)
{
    const __m512i p0 = _mm512_permutex2var_epi16(t[0], v, t[1]), p1 = _mm512_permutex2var_epi16(t[2], v, t[3]);
    const __m512i p2 = _mm512_permutex2var_epi16(t[4], v, t[5]), p3 = _mm512_permutex2var_epi16(t[6], v, t[7]);
    const __mmask32 b6 = _mm512_test_epi16_mask(v, _mm512_set1_epi16(64)), b7 = _mm512_test_epi16_mask(v, _mm512_set1_epi16(128));
    return _mm512_mask_blend_epi16(b7, _mm512_mask_blend_epi16(b6, p0, p1), _mm512_mask_blend_epi16(b6, p2, p3));
}

// Entry idx of a 16-bit table read as the aligned pair holding it (never past the table).
inline __m512i Lookup16x16(const void* table, __m512i idx)
{
    const __m512i pair = _mm512_i32gather_epi32(_mm512_srli_epi32(idx, 1), table, 4);
    const __m512i odd = _mm512_slli_epi32(_mm512_and_si512(idx, _mm512_set1_epi32(1)), 4);
    return _mm512_and_si512(_mm512_srlv_epi32(pair, odd), _mm512_set1_epi32(0xFFFF));
}

inline __m512i Clamp12x16(__m512i v)
{
    return _mm512_min_epi32(_mm512_max_epi32(v, _mm512_setzero_si512()), _mm512_set1_epi32(4095));
}

// v x maxDensity / 4095 for 0 <= v <= 4095, as LimitV.
inline __m512i Limitx16(__m512i v, __m512i maxDensity)
{
    const __m512i x = _mm512_mullo_epi32(v, maxDensity), d = _mm512_set1_epi32(4095);
    __m512i q = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(x), _mm512_set1_ps(1.0f / 4095.0f)));
    const __m512i r = _mm512_sub_epi32(x, _mm512_mullo_epi32(q, d));
    q = _mm512_mask_sub_epi32(q, _mm512_cmplt_epi32_mask(r, _mm512_setzero_si512()), q, _mm512_set1_epi32(1));
    q = _mm512_mask_add_epi32(q, _mm512_cmpgt_epi32_mask(r, _mm512_set1_epi32(4094)), q, _mm512_set1_epi32(1));
    return _mm512_min_epi32(q, d);
}

// The four 16-bit rows of a packed table at sixteen indices, row r of the sixteen pixels in
// 32-bit lanes of out[r], sign- or zero-extended.
template <bool Signed>
inline void Rows16(const uint64_t* table, __m512i idx, __m512i (&out)[4])
{
    const auto* base = reinterpret_cast<const long long*>(table);
    const __m512i lo = _mm512_i32gather_epi64(_mm512_castsi512_si256(idx), base, 8);
    const __m512i hi = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(idx, 1), base, 8);
    for (int h = 0; h < 2; ++h) {
        const __m512i w = _mm512_permutex2var_epi16(lo, _mm512_load_si512(kOrder.at[h]), hi);
        const __m256i a = _mm512_castsi512_si256(w), b = _mm512_extracti64x4_epi64(w, 1);
        out[2 * h] = Signed ? _mm512_cvtepi16_epi32(a) : _mm512_cvtepu16_epi32(a);
        out[2 * h + 1] = Signed ? _mm512_cvtepi16_epi32(b) : _mm512_cvtepu16_epi32(b);
    }
}

// One masking term of a row from its coefficients, as MaskTerm.
inline __m512i MaskTermx16(__m512i c, __m512i amount)
{
    return _mm512_min_epi32(_mm512_srai_epi32(_mm512_madd_epi16(c, amount), 12), _mm512_set1_epi32(4095));
}

// The colour cache for sixteen colours: their slots and keys (ColourSlots, LookUpColours).
inline __m512i ColourSlots16(__m512i v)
{
    return _mm512_srli_epi32(_mm512_mullo_epi32(v, _mm512_set1_epi32(int(0x9E3779B1u))), 32 - kColourBits);
}

// The sixteen colours `key` at their slots: when every one is there, their inks into out and
// true. The entries are read whole by plain loads, which overlap their cache misses and cost
// fewer loads than gathers, and turned into the keys and the three ink pairs (LookUpColours).
template <int N>
inline bool LookUpColours16(__m512i slots, __m512i key, __m512i (&out)[6])
{
    alignas(64) uint32_t at[16];
    _mm512_store_si512(at, slots);
    auto entry = [&](int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(&g_colours[at[i]])); };
    // e[j]: the entries of lanes j, j + 4, j + 8, j + 12 (key, pair 0, 1, 2) in its four quarters.
    __m512i e[4];
    for (int j = 0; j < 4; ++j) {
        e[j] = _mm512_castsi128_si512(entry(j));
        e[j] = _mm512_inserti32x4(e[j], entry(j + 4), 1);
        e[j] = _mm512_inserti32x4(e[j], entry(j + 8), 2);
        e[j] = _mm512_inserti32x4(e[j], entry(j + 12), 3);
    }
    const __m512i t0 = _mm512_unpacklo_epi32(e[0], e[1]), t1 = _mm512_unpackhi_epi32(e[0], e[1]);
    const __m512i t2 = _mm512_unpacklo_epi32(e[2], e[3]), t3 = _mm512_unpackhi_epi32(e[2], e[3]);
    if (_mm512_cmpeq_epi32_mask(_mm512_unpacklo_epi64(t0, t2), key) != 0xFFFF)
        return false;
    const __m512i pairs[3] = {_mm512_unpackhi_epi64(t0, t2), _mm512_unpacklo_epi64(t1, t3), _mm512_unpackhi_epi64(t1, t3)};
    for (int p = 0; p < N / 2; ++p) {
        out[2 * p] = _mm512_and_si512(pairs[p], _mm512_set1_epi32(0xFFFF));
        out[2 * p + 1] = _mm512_srli_epi32(pairs[p], 16);
    }
    return true;
}

// The sixteen colours and their inks into the cache, eight at a time (KeepColours).
template <int N>
inline void KeepColours16(__m512i slots, __m512i key, const __m512i (&out)[6])
{
    alignas(64) uint32_t at[16];
    _mm512_store_si512(at, slots);
    __m256i half[2][6];
    for (int q = 0; q < 6; ++q) {
        half[0][q] = q < N ? _mm512_castsi512_si256(out[q]) : _mm256_setzero_si256();
        half[1][q] = q < N ? _mm512_extracti64x4_epi64(out[q], 1) : _mm256_setzero_si256();
    }
    KeepColours(at, _mm512_castsi512_si256(key), half[0], N);
    KeepColours(at + 8, _mm512_extracti64x4_epi64(key, 1), half[1], N);
}

// The inks of G groups of sixteen colours (raw: their 48 bytes, v: as 32-bit lanes) taken
// step by step together, each step for every group before the next, so that the gathers of
// one group overlap those of the other instead of waiting on their own chain; white and black
// lanes (special) come out as white and black.
template <int N, int G>
inline void ConvertGroups512(const Settings& s, const __m512i (&dens)[8], const __m512i* raw, const __m512i* v,
                             const __mmask16* special, const __m512i* blackInk, __m512i (*out)[6])
{
    const __m512i toRg = _mm512_load_si512(kSpread.rg), toB = _mm512_load_si512(kSpread.b);
    constexpr __mmask64 kWordLow = 0x5555555555555555ull;
    const __m512i one = _mm512_set1_epi32(1), two = _mm512_set1_epi32(2), byte = _mm512_set1_epi32(255);
    __m512i k1[G], k2[G], least[G], single[G], pair[G], a1[G], a2[G], mn[G];
    for (int g = 0; g < G; ++g) {
        const __m512i rg = Curve256(dens, _mm512_maskz_permutexvar_epi8(kWordLow, toRg, raw[g]));
        const __m512i bd = Curve256(dens, _mm512_maskz_permutexvar_epi8(kWordLow, toB, raw[g]));
        const __m512i a = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(rg));
        const __m512i b = _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(rg, 1));
        const __m512i c = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(bd));
        mn[g] = _mm512_min_epi32(_mm512_min_epi32(a, b), c);
        const __m512i mx = _mm512_max_epi32(_mm512_max_epi32(a, b), c);
        const __m512i mid = _mm512_sub_epi32(_mm512_sub_epi32(_mm512_add_epi32(_mm512_add_epi32(a, b), c), mn[g]), mx);
        const __mmask16 aMax = _mm512_cmpeq_epi32_mask(a, mx), bMax = _mm512_cmpeq_epi32_mask(b, mx);
        const __mmask16 aMin = _mm512_cmpeq_epi32_mask(a, mn[g]), bMin = _mm512_cmpeq_epi32_mask(b, mn[g]);
        single[g] = _mm512_maskz_mov_epi32(__mmask16(~aMax), _mm512_mask_blend_epi32(bMax, two, one));
        pair[g] = _mm512_add_epi32(_mm512_set1_epi32(3),
                                   _mm512_maskz_mov_epi32(__mmask16(~aMin), _mm512_mask_blend_epi32(bMin, two, one)));
        a1[g] = _mm512_sub_epi32(mx, mid), a2[g] = _mm512_sub_epi32(mid, mn[g]);
        k1[g] = _mm512_add_epi32(_mm512_slli_epi32(single[g], 12), a1[g]);
        k2[g] = _mm512_add_epi32(_mm512_slli_epi32(pair[g], 12), a2[g]);
        // The 8-bit level of the least dense colour: mn is its density.
        least[g] = _mm512_mask_blend_epi32(
            aMin, _mm512_mask_blend_epi32(bMin, _mm512_srli_epi32(v[g], 16), _mm512_and_si512(_mm512_srli_epi32(v[g], 8), byte)),
            _mm512_and_si512(v[g], byte));
    }
    __m512i m[G][4];
    if (g_maskLinear) {
        for (int g = 0; g < G; ++g)
            for (int r = 0; r < 4; ++r) {
                const __m512i c = _mm512_castsi256_si512(_mm256_load_si256(reinterpret_cast<const __m256i*>(g_maskCoef[r])));
                m[g][r] = _mm512_add_epi32(_mm512_add_epi32(MaskTermx16(_mm512_permutexvar_epi32(single[g], c), a1[g]),
                                                            MaskTermx16(_mm512_permutexvar_epi32(pair[g], c), a2[g])),
                                           MaskTermx16(_mm512_set1_epi32(g_maskCoef[r][6]), mn[g]));
            }
    }
    for (int g = 0; g < G && !g_maskLinear; ++g) {
        __m512i t1[4], t2[4], t6[4];
        Rows16<true>(g_maskRows, k1[g], t1);
        Rows16<true>(g_maskRows, k2[g], t2);
        Rows16<true>(g_greyRows, least[g], t6);
        for (int r = 0; r < 4; ++r)
            m[g][r] = _mm512_add_epi32(_mm512_add_epi32(t1[r], t2[r]), t6[r]);
    }
    const bool limit = s.maxDensity != 4095;
    const __m512i maxDensity = _mm512_set1_epi32(s.maxDensity);
    __m512i k[G][3];
    for (int g = 0; g < G; ++g) {
        __m512i u[4];
        Rows16<false>(g_ucaRows, Clamp12x16(m[g][3]), u);
        for (int r = 0; r < 3; ++r) {
            k[g][r] = Clamp12x16(_mm512_add_epi32(u[r], m[g][r]));
            if (limit)
                k[g][r] = Limitx16(k[g][r], maxDensity);
        }
        out[g][3] = u[3];  // black, limited and toned (PackTables)
    }
    for (int g = 0; g < G; ++g) {
        if constexpr (N == 4) {
            for (int q = 0; q < 3; ++q)
                out[g][q] = Lookup16x16(s.trc[q], k[g][q]);
        } else {
            const __m512i low = _mm512_set1_epi32(0xFFFF);
            const __m512i cy = _mm512_i32gather_epi32(k[g][0], reinterpret_cast<const int*>(g_splitPairs[0]), 4);
            const __m512i mg = _mm512_i32gather_epi32(k[g][1], reinterpret_cast<const int*>(g_splitPairs[1]), 4);
            out[g][0] = _mm512_and_si512(cy, low), out[g][4] = _mm512_srli_epi32(cy, 16);
            out[g][1] = _mm512_and_si512(mg, low), out[g][5] = _mm512_srli_epi32(mg, 16);
            out[g][2] = Lookup16x16(s.trc[2], k[g][2]);
        }
        for (int q = 0; q < N; ++q)
            out[g][q] = _mm512_maskz_mov_epi32(__mmask16(~special[g]), out[g][q]);
        out[g][3] = _mm512_or_si512(out[g][3], blackInk[g]);
    }
}

// Pixels ahead whose cache entries a group asks for.
constexpr int kAhead512 = 32;

template <int N>
int MaskLineAvx512(const Settings& s, const BYTE* line, WORD* o, unsigned used[6], ColourUse& cache)
{
    const bool cached = cache.on;
    const __m512i mark = _mm512_set1_epi32(int(cache.mark));
    __m512i dens[8];
    for (int i = 0; i < 8; ++i)
        dens[i] = _mm512_loadu_si512(s.dens + 32 * i);
    const __m512i toLanes = _mm512_load_si512(kSpread.lanes);
    constexpr __mmask64 kLaneBytes = 0x7777777777777777ull;
    __m512i any[6], last[6];
    for (int q = 0; q < 6; ++q)
        any[q] = last[q] = _mm512_setzero_si512();
    const __m512i lastLane = _mm512_set1_epi32(15);
    __m512i lastPixel = _mm512_set1_epi32(-1);
    int x = 0;
    // Two groups a step where the line has them: what each needs is settled in order
    // (GroupNeed), the groups left to convert are converted together, and their inks go out
    // in order.
    while (x + 16 <= s.width) {
        const int groups = x + 32 <= s.width ? 2 : 1;
        __m512i raw[2], v[2], slots[2], key[2], blackInk[2], out[2][6];
        __mmask16 special[2];
        GroupNeed need[2];
        for (int g = 0; g < groups; ++g) {
            const int gx = x + 16 * g;
            if (cached && gx + kAhead512 + 16 <= s.width) {
                // The entries of the colours two groups on, asked for now (see SlotsAt).
                const __m512i ahead = _mm512_maskz_permutexvar_epi8(
                    kLaneBytes, toLanes, _mm512_maskz_loadu_epi8(0xFFFFFFFFFFFFull, line + 3 * (gx + kAhead512)));
                alignas(64) uint32_t at[16];
                _mm512_store_si512(at, ColourSlots16(ahead));
                for (int i = 0; i < 16; ++i)
                    _mm_prefetch(reinterpret_cast<const char*>(&g_colours[at[i]]), _MM_HINT_T0);
            }
            raw[g] = _mm512_maskz_loadu_epi8(0xFFFFFFFFFFFFull, line + 3 * gx);
            v[g] = _mm512_maskz_permutexvar_epi8(kLaneBytes, toLanes, raw[g]);
            if (_mm512_cmpeq_epi32_mask(v[g], lastPixel) == 0xFFFF) {
                need[g] = kRepeat;
                continue;
            }
            lastPixel = _mm512_permutexvar_epi32(lastLane, v[g]);
            const __mmask16 white = _mm512_cmpeq_epi32_mask(v[g], _mm512_set1_epi32(0xFFFFFF));
            const __mmask16 black = _mm512_cmpeq_epi32_mask(v[g], _mm512_setzero_si512());
            special[g] = white | black;
            blackInk[g] = _mm512_maskz_mov_epi32(black, _mm512_set1_epi32(4095));
            if (special[g] == 0xFFFF) {
                need[g] = kPlain;
                for (int q = 0; q < N; ++q)
                    out[g][q] = q == 3 ? blackInk[g] : _mm512_setzero_si512();
                continue;
            }
            need[g] = kConvert;
            if (cached) {
                slots[g] = ColourSlots16(v[g]);
                key[g] = _mm512_or_si512(v[g], mark);
                ++cache.looked;
                if (LookUpColours16<N>(slots[g], key[g], out[g])) {
                    ++cache.found;
                    need[g] = kFound;
                }
            }
        }
        if (groups == 2 && need[0] == kConvert && need[1] == kConvert) {
            ConvertGroups512<N, 2>(s, dens, raw, v, special, blackInk, out);
        } else {
            for (int g = 0; g < groups; ++g)
                if (need[g] == kConvert)
                    ConvertGroups512<N, 1>(s, dens, raw + g, v + g, special + g, blackInk + g, out + g);
        }
        for (int g = 0; g < groups; ++g) {
            if (cached && need[g] == kConvert)
                KeepColours16<N>(slots[g], key[g], out[g]);
            const int gx = x + 16 * g;
            for (int q = 0; q < N; ++q) {
                const __m512i ink = need[g] == kRepeat ? last[q] : out[g][q];
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + size_t(q) * s.outPlane + gx), _mm512_cvtepi32_epi16(ink));
                if (need[g] != kRepeat) {
                    any[q] = _mm512_or_si512(any[q], ink);
                    last[q] = _mm512_permutexvar_epi32(lastLane, ink);
                }
            }
        }
        x += 16 * groups;
    }
    for (int q = 0; q < N; ++q)
        used[q] |= unsigned(_mm512_test_epi32_mask(any[q], any[q]) != 0);
    return x;
}

HXT_TARGET_END

#endif

#if defined(__x86_64__)
// Whether large bands go through the AVX-512 converter: measured, not looked up by processor
// family, because 512-bit gathers and permutes cost differently from one family to the next.
// At the first large band, each build converts a fixed line of 1024 pixels of noise under
// that band's settings four times a round (about a millisecond in all), colours neither has
// seen; the faster is kept for the process, and the probe's buffers are process-wide as the
// other line buffers are. Every build gives the same amounts. ForcedConversion() overrides
// the choice for tests and benchmarks.
int g_chosenConversion = kChosenWalker;

template <int N>
bool WideConversion(const Settings& s)
{
    int build = ForcedConversion();
    if (build == kChosenWalker) {
        if (g_chosenConversion == kChosenWalker) {
            g_chosenConversion = kAvx2Walker;
            if (HasAvx512() && __builtin_cpu_supports("avx512vbmi")) {
                constexpr int kProbe = 1024;
                static BYTE line[3 * kProbe];
                static WORD out[6 * kProbe];
                uint32_t seed = 2463534242u;
                for (BYTE& b : line)
                    b = BYTE((seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5) >> 9);
                static Settings probe;
                probe = s;
                probe.width = kProbe, probe.outPlane = kProbe;
                const int builds[2] = {kAvx2Walker, kAvx512Walker};
                g_chosenConversion = builds[hxtcpu::FastestBuild(2, [&](size_t i) {
                    unsigned used[6] = {};
                    // Colours the cache has not seen (the same line again would find them all).
                    ColourUse cache;
                    cache.on = false;
                    for (int rep = 0; rep < 4; ++rep) {
                        if (i == 0)
                            MaskLineAvx2<N, true>(probe, line, out, used, cache);
                        else
                            MaskLineAvx512<N>(probe, line, out, used, cache);
                    }
                }, nullptr, 9)];
            }
        }
        build = g_chosenConversion;
    }
    return build == kAvx512Walker && HasAvx512() && __builtin_cpu_supports("avx512vbmi");
}
#endif

// Step: 3 or 4 interleaved, 0 interleaved with the given step, -1 separate colour lines.
template <int Inks, Treat T, int Step>
LONG ConvertBand(const BYTE* in, WORD* out, int step, DWORD planes, PCMMINFO info, BYTE* flags)
{
    Settings s;
    if (LONG rc = Prepare<Inks, T>(s, info, planes, step, Step < 0); rc != 1)
        return rc;
    if (!in || !out)
        return 0;

    constexpr int N = Inks;
    unsigned used[6] = {};
    int prevR = 0, prevG = 0, prevB = 0;
    WORD prev[6] = {};
    const int monoTrc = T == Treat::Luma ? info->wMonoTRC : 0;
    const bool limit = s.maxDensity != 4095;
    const bool repeat = T == Treat::Luma || !s.shading;
    // Masking without shading, adjustment or zero-term entries runs in vector lanes where the
    // processor has them (six inks with their composed split tables).
    const bool vector = T == Treat::Mask && !s.shading && !s.adjust && !s.zeroTerms && (N == 4 || s.composed) &&
                        !PortableKernels() && HasAvx2();
    // Large bands with the tables repacked for fewer look-ups (composed split tables are
    // only made for bands as large).
    const bool packed = vector && size_t(s.width) * s.lines >= kPackedPixels;
#if defined(__x86_64__)
    if constexpr (T == Treat::Mask && (N == 4 || N == 6))
        if (packed)
            PackTables(s, N);
    ColourUse cache;
    if (packed)
        cache.mark = NewColourMark() << 24;
    bool wide = false;
    if constexpr (T == Treat::Mask && (N == 4 || N == 6))
        wide = packed && WideConversion<N>(s);
#endif
    for (int y = 0; y < s.lines; ++y) {
        const BYTE* line = in + size_t(y) * s.inLine;
        WORD* o = out + size_t(y) * s.planes * s.outPlane;
        int x0 = 0;
#if defined(__x86_64__)
        if constexpr (Step == 3 && T == Treat::Mask && (N == 4 || N == 6))
            if (vector) {
                if (packed) {
                    // The AVX-512 converter's own look-ups pay where half of a line's groups are
                    // found, the AVX2 converter's where a third are.
                    const int share = wide ? 2 : 3;
                    cache.on = cache.on ? cache.looked == 0 || share * cache.found >= cache.looked
                                        : y % kColourProbe == 0;
                    cache.ahead = y == 0 || 2 * cache.looked >= s.width / 8;
                }
                cache.looked = cache.found = 0;
                x0 = wide     ? MaskLineAvx512<N>(s, line, o, used, cache)
                     : packed ? MaskLineAvx2<N, true>(s, line, o, used, cache)
                              : MaskLineAvx2<N, false>(s, line, o, used, cache);
            }
#endif
        for (int x = x0; x < s.width; ++x) {
            int R, G, B;
            ReadPixel<Step>(line, x, step, s.colourLine, R, G, B);
            WORD v[6] = {};
            const bool white = (R & G & B) == 255, black = (R | G | B) == 0;
            if (black) {
                v[N == 1 ? 0 : 3] = 4095;
            } else if (white && T != Treat::None) {
                // all zero
            } else if (repeat && R == prevR && G == prevG && B == prevB) {
                for (int p = 0; p < N; ++p)
                    v[p] = prev[p];
            } else {
                if constexpr (T == Treat::Luma) {
                    int d = 4095 - ((1225 * R + 2404 * G + 467 * B) >> 12) * 4095 / 255;
                    if (limit)
                        d = Index12(d * s.maxDensity / 4095);
                    v[0] = s.trc[monoTrc][d];
                } else {
                    int k[4];
                    Separate<T>(s, s.dens[R], s.dens[G], s.dens[B], k);
                    if (limit)
                        for (int& amount : k)
                            amount = Index12(amount * s.maxDensity / 4095);
                    if constexpr (N == 4) {
                        for (int p = 0; p < 4; ++p)
                            v[p] = s.trc[p][k[p]];
                    } else if (s.composed) {
                        v[0] = s.split[0][k[0]];
                        v[1] = s.split[1][k[1]];
                        v[2] = s.trc[2][k[2]];
                        v[3] = s.trc[3][k[3]];
                        v[4] = s.split[2][k[0]];
                        v[5] = s.split[3][k[1]];
                    } else {
                        v[0] = s.trc[0][Index12(s.ink[0][k[0]])];
                        v[1] = s.trc[1][Index12(s.ink[2][k[1]])];
                        v[2] = s.trc[2][k[2]];
                        v[3] = s.trc[3][k[3]];
                        v[4] = s.trc[4][Index12(s.ink[1][k[0]])];
                        v[5] = s.trc[5][Index12(s.ink[3][k[1]])];
                    }
                    if (s.shading)
                        for (int p = 0; p < N; ++p)
                            if (x < s.shadeCols[p])
                                v[p] = WORD(Shade(v[p], s.shade[p][x]));
                }
                prevR = R, prevG = G, prevB = B;
                for (int p = 0; p < N; ++p)
                    prev[p] = v[p];
            }
            for (int p = 0; p < N; ++p) {
                o[size_t(p) * s.outPlane + x] = v[p];
                used[p] |= v[p];
            }
        }
    }
    if (flags)
        for (int p = 0; p < N; ++p)
            if (used[p])
                flags[p] = 1;
    return 1;
}

template <int Inks, Treat T, bool Lines>
LONG Dispatch(const BYTE* in, WORD* out, DWORD step, DWORD planes, PCMMINFO info, BYTE* flags)
{
    if (!info)
        return 0;
    if constexpr (Lines)
        return ConvertBand<Inks, T, -1>(in, out, 3, planes, info, flags);
    if (step == 3)
        return ConvertBand<Inks, T, 3>(in, out, 3, planes, info, flags);
    if (step == 4)
        return ConvertBand<Inks, T, 4>(in, out, 4, planes, info, flags);
    if (step < 3)
        return 0;
    return ConvertBand<Inks, T, 0>(in, out, int(std::min<DWORD>(step, 0xFFFF)), planes, info, flags);
}

}  // namespace

bool MaskingByCoefficients(const SHORT* mask)
{
#if defined(__x86_64__)
    int32_t coef[4][8];
    return mask && HasAvx2() && FindMaskCoefficients(mask, coef);
#else
    (void)mask;
    return false;
#endif
}

int ConversionInUse()
{
    if (PortableKernels() || !HasAvx2())
        return kPortableWalker;
#if defined(__x86_64__)
    const int forced = ForcedConversion();
    const int build = forced == kChosenWalker ? g_chosenConversion : forced;
    if (build == kAvx512Walker && HasAvx512() && __builtin_cpu_supports("avx512vbmi"))
        return kAvx512Walker;
#endif
    return kAvx2Walker;
}

LONG Convert(const BYTE* in, WORD* out, Input form, PCMMINFO info)
{
    const DWORD step = form == Input::Rgb4 ? 4 : 3;
    const bool lines = form == Input::Lines;
    BYTE* f = ColorFlag;
    if (info->wMono == 1)
        return lines ? Vayo3FastMonoColorSen(in, out, 3, 1, info, f) : Vayo3FastMonoColor(in, out, step, 1, info, f);
    const bool six = info->dwColors != 0;
    const DWORD planes = six ? 6 : 4;
    if (info->wICM == 1) {
        if (six)
            return lines ? Vayo3Fast6ColorsICMSen(in, out, 3, planes, info, f) : Vayo3Fast6ColorsICM(in, out, step, planes, info, f);
        return lines ? Vayo3Fast4ColorsICMSen(in, out, 3, planes, info, f) : Vayo3Fast4ColorsICM(in, out, step, planes, info, f);
    }
    if (info->wMatching == 2) {
        if (six)
            return lines ? Vayo3Fast6ColorsNoneSen(in, out, 3, planes, info, f) : Vayo3Fast6ColorsNone(in, out, step, planes, info, f);
        return lines ? Vayo3Fast4ColorsNoneSen(in, out, 3, planes, info, f) : Vayo3Fast4ColorsNone(in, out, step, planes, info, f);
    }
    if (six)
        return lines ? Vayo3Fast6ColorsSen(in, out, 3, planes, info, f) : Vayo3Fast6Colors(in, out, step, planes, info, f);
    return lines ? Vayo3Fast4ColorsSen(in, out, 3, planes, info, f) : Vayo3Fast4Colors(in, out, step, planes, info, f);
}

}  // namespace vayo3

using vayo3::Dispatch;
using vayo3::Treat;

extern "C" {

#define VAYO3_DEFINE_CONVERTER(name, inks, treat, lines)                                                  \
    LONG name(const BYTE* in, WORD* out, DWORD step, DWORD planes, PCMMINFO info, BYTE* flags)           \
    {                                                                                                    \
        return vayo3::Dispatch<inks, vayo3::Treat::treat, lines>(in, out, step, planes, info, flags);    \
    }
VAYO3_DEFINE_CONVERTER(Vayo3Fast4Colors, 4, Mask, false)
VAYO3_DEFINE_CONVERTER(Vayo3Fast4ColorsSen, 4, Mask, true)
VAYO3_DEFINE_CONVERTER(Vayo3Fast4ColorsICM, 4, Icm, false)
VAYO3_DEFINE_CONVERTER(Vayo3Fast4ColorsICMSen, 4, Icm, true)
VAYO3_DEFINE_CONVERTER(Vayo3Fast4ColorsNone, 4, None, false)
VAYO3_DEFINE_CONVERTER(Vayo3Fast4ColorsNoneSen, 4, None, true)
VAYO3_DEFINE_CONVERTER(Vayo3Fast6Colors, 6, Mask, false)
VAYO3_DEFINE_CONVERTER(Vayo3Fast6ColorsSen, 6, Mask, true)
VAYO3_DEFINE_CONVERTER(Vayo3Fast6ColorsICM, 6, Icm, false)
VAYO3_DEFINE_CONVERTER(Vayo3Fast6ColorsICMSen, 6, Icm, true)
VAYO3_DEFINE_CONVERTER(Vayo3Fast6ColorsNone, 6, None, false)
VAYO3_DEFINE_CONVERTER(Vayo3Fast6ColorsNoneSen, 6, None, true)
VAYO3_DEFINE_CONVERTER(Vayo3FastMonoColor, 1, Luma, false)
VAYO3_DEFINE_CONVERTER(Vayo3FastMonoColorSen, 1, Luma, true)
#undef VAYO3_DEFINE_CONVERTER

}  // extern "C"
