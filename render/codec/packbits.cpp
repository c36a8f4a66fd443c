// PackBits for raster bands and the image-row run-length code.
#include "rle.h"

#include "packbits_band.inc"

#if defined(__x86_64__)
bool packbits_has_avx2();
DWORD packbits_band_avx2(const BYTE* input, DWORD length, BYTE* output, BOOL* allZero);
#endif

namespace {

bool g_portable = false;

}  // namespace

void use_portable_packbits(bool portable) { g_portable = portable; }

DWORD prn_pcl_rev_tiff(const BYTE* input, DWORD length, BYTE* output, BOOL* allZero)
{
#if defined(__x86_64__)
    static const bool avx2 = packbits_has_avx2();
    if (avx2 && !g_portable)
        return packbits_band_avx2(input, length, output, allZero);
#endif
    return encode_band<next_run_portable>(input, length, output, allZero);
}

namespace {

BYTE* put_segment(BYTE* out, const BYTE* p, DWORD n)
{
    *out++ = BYTE(n);
    std::memcpy(out, p, n);
    return out + n;
}

BYTE* put_run(BYTE* out, DWORD n, BYTE value)
{
    *out++ = BYTE(-int(n));
    *out++ = value;
    return out;
}

}  // namespace

DWORD encode_packbits(BYTE* output, const BYTE* input, DWORD length)
{
    if (length == 0)
        return 0;
    enum { Literal, Pair, Run } state = Literal;
    BYTE* out = output;
    const BYTE* end = input + length;
    const BYTE* segment = input;  // the literal segment is [segment, p)
    DWORD run = 0;
    BYTE value = input[0];
    const BYTE* p = input + 1;
    while (p < end) {
        if (state == Run) {
            DWORD more = *p == value ? run_length(p, end) : 0;
            if (more == 0) {
                out = put_run(out, run, value);
                segment = p;
                value = *p++;
                state = Literal;
                continue;
            }
            while (more > 0) {
                DWORD take = more < 127 - run ? more : 127 - run;
                run += take;
                p += take;
                more -= take;
                if (more == 0)
                    break;
                // The 128th byte: 127 repetitions go out and it opens a segment, which the
                // next two equal bytes turn into a run of 3 again.
                out = put_run(out, 127, value);
                segment = p++;
                if (--more >= 2) {
                    p += 2;
                    more -= 2;
                    run = 3;
                } else {
                    p += more;
                    state = more ? Pair : Literal;
                    break;
                }
            }
            continue;
        }
        BYTE b = *p;
        if (state == Pair && b == value) {
            DWORD before = DWORD(p - segment) - 2;
            if (before > 0)
                out = put_segment(out, segment, before);
            run = 3;
            state = Run;
        } else if (p - segment == 127) {
            out = put_segment(out, segment, 127);
            segment = p;
            state = Literal;
        } else {
            state = b == value ? Pair : Literal;
        }
        value = b;
        ++p;
    }
    if (state == Run)
        out = put_run(out, run, value);
    else
        out = put_segment(out, segment, DWORD(end - segment));
    return DWORD(out - output);
}
