// Error diffusion of up to eight planes at once: the planes' recurrences are independent, so
// each lane of a 256-bit vector carries one plane along the same line. The arithmetic is the
// portable walker's (diffusion.cpp), lane by lane; only the standard weights are computed.
// The walker (diffusion_walk.inc) is built for AVX2 and for AVX-512; both walk a bounded
// line in halves of a level, a shorter serial chain, and the AVX-512 build interleaves the
// lines and makes the next line's errors 512 bits at a time.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "color/core/kernels.h"
#include "common/cpu.h"
#include "common/target.h"

#if defined(__x86_64__)
#include "common/simd512.h"

namespace vayo3 {
namespace {

constexpr size_t kLanes = 8;
constexpr size_t kDotBytes = (kVayo3MaxNedWidth + 31) / 32 * 32;
constexpr LONG kErrorBound = 2047 * 2048;        // the largest error a walk hands on
constexpr size_t kEPad = 4;                      // zero pixel errors on either side of a line

// Process-wide, as the halftoners' line buffers are: one band at a time.
alignas(64) LONG g_err[kVayo3ErrLineLen * kLanes];  // error lines, pixel-major: entry j of lane k at j * 8 + k
alignas(64) WORD g_src[kVayo3MaxNedWidth * kLanes];            // the lanes' amounts in half levels, pixel-major
alignas(32) BYTE g_dots[kDotBytes];                             // bit k: a dot in lane k
alignas(32) BYTE g_packed[kLanes][kDotBytes / 8];
WORD g_line[kLanes][kVayo3MaxNedWidth];
alignas(64) LONG g_E[(kVayo3MaxNedWidth + 2 * kEPad) * kLanes];  // the line's pixel errors, pixel-major

}  // namespace

HXT_TARGET_BEGIN("avx2")
namespace avx2 {
namespace {
constexpr bool kWide = false;
#include "color/core/diffusion_walk.inc"
}  // namespace

size_t SpreadErrors(LONG* err, const LONG* e, size_t j, size_t end, ptrdiff_t d320, ptrdiff_t d592)
{
    const __m256i w320 = _mm256_set1_epi32(320), w592 = _mm256_set1_epi32(592), w1136 = _mm256_set1_epi32(1136);
    // The pixel errors (within +-4096) by 16-bit multiply-adds, the weight in each lane's low half.
    auto at = [&](ptrdiff_t d) {
        return _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(e + (ptrdiff_t(j) - d))), 11);
    };
    for (; j + 8 <= end; j += 8) {
        const __m256i v = _mm256_add_epi32(_mm256_madd_epi16(at(d320), w320),
                                           _mm256_add_epi32(_mm256_madd_epi16(at(d592), w592), _mm256_madd_epi16(at(2), w1136)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(err + j), v);
    }
    return j;
}
}  // namespace avx2
HXT_TARGET_END

HXT_TARGET_BEGIN("avx2,avx512f,avx512vl,avx512bw,avx512dq")
namespace avx512 {
namespace {
constexpr bool kWide = true;
#include "color/core/diffusion_walk.inc"
}  // namespace
}  // namespace avx512
HXT_TARGET_END

bool HasAvx2()
{
    static const bool has = hxtcpu::HasAvx2();
    return has;
}

bool HasAvx512()
{
    static const bool has = hxtcpu::HasAvx512();
    return has;
}

size_t SpreadLoneErrorsAvx2(LONG* err, const LONG* e, size_t j, size_t end, ptrdiff_t d320, ptrdiff_t d592)
{
    return HasAvx2() ? avx2::SpreadErrors(err, e, j, end, d320, d592) : j;
}

void NedStandardAvx2(const WORD* in, BYTE* out, const tagCMMInfo* info, const BandGeometry& g, LONG* lines,
                     const size_t* plane, size_t count, bool wide)
{
    wide = wide && HasAvx512();
    for (size_t first = 0; first < count; first += kLanes) {
        const size_t n = std::min(kLanes, count - first);
        if (wide)
            avx512::NedGroup(in, out, info, g, lines, plane + first, n);
        else
            avx2::NedGroup(in, out, info, g, lines, plane + first, n);
    }
}

}  // namespace vayo3

#else

namespace vayo3 {

bool HasAvx2() { return false; }
bool HasAvx512() { return false; }
void NedStandardAvx2(const WORD*, BYTE*, const tagCMMInfo*, const BandGeometry&, LONG*, const size_t*, size_t, bool) {}
size_t SpreadLoneErrorsAvx2(LONG*, const LONG*, size_t j, size_t, ptrdiff_t, ptrdiff_t) { return j; }

}  // namespace vayo3

#endif
