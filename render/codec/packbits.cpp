// PackBits for raster bands and the image-row run-length code.
#include "rle.h"

#include "packbits_band.inc"

#include "common/cpu.h"

#if defined(__x86_64__)
DWORD packbits_band_avx2(const BYTE* input, DWORD length, BYTE* output, BOOL* allZero);
#endif

namespace {

DWORD packbits_band_portable(const BYTE* input, DWORD length, BYTE* output, BOOL* allZero)
{
    return encode_band<next_run_portable>(input, length, output, allZero);
}

// The plane the builds are measured on: 4 KB of literals of 1 to 40 bytes between runs of 3
// to 20 blank or full bytes, as an error-diffused plane has them.
struct PROBE {
    BYTE in[4096];
    // The worst case rle.h gives for 4096 bytes: 4096 + 32 + 1.
    BYTE out[4096 + 4096 / 128 + 1];
};

PROBE& probe_plane()
{
    // Built once with a fixed seed, so the same plane is measured in every process. next returns
    // the high 24 bits of a linear congruential step.
    static PROBE p = [] {
        PROBE q{};
        uint32_t seed = 12345;
        auto next = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
        for (size_t i = 0; i < sizeof q.in;) {
            for (uint32_t n = 1 + next() % 40; n > 0 && i < sizeof q.in; --n)
                q.in[i++] = BYTE(next());
            // Each literal stretch is followed by a run of 3 to 20 bytes that are all 0x00 or all
            // 0xFF.
            const BYTE v = next() % 2 ? 0xFF : 0x00;
            for (uint32_t n = 3 + next() % 18; n > 0 && i < sizeof q.in; --n)
                q.in[i++] = v;
        }
        return q;
    }();
    return p;
}

}  // namespace

const hxtcpu::BuildList<PACKBITSINFO>& packbits_builds()
{
    // Portable first, with the AVX2 build added only on x86-64 processors that report AVX2.
    static const hxtcpu::BuildList<PACKBITSINFO> builds = [] {
        hxtcpu::BuildList<PACKBITSINFO> v = {{"portable", packbits_band_portable}};
#if defined(__x86_64__)
        if (hxtcpu::HasAvx2())
            v.push_back({"avx2", packbits_band_avx2});
#endif
        return v;
    }();
    return builds;
}

const PACKBITSINFO& packbits_chosen()
{
    // A function-local static, so the measurement runs at the first call only; concurrent first
    // callers wait for it. FastestBuild's lambda codes the probe plane four times with build i.
    static const PACKBITSINFO& chosen = []() -> const PACKBITSINFO& {
        const hxtcpu::BuildList<PACKBITSINFO>& b = packbits_builds();
        PROBE& p = probe_plane();
        return b[hxtcpu::FastestBuild(b.size(), [&](size_t i) {
            BOOL zero;
            for (int k = 0; k < 4; ++k)
                b[i].coder(p.in, sizeof p.in, p.out, &zero);
        })];
    }();
    return chosen;
}

DWORD prn_pcl_rev_tiff(const BYTE* input, DWORD length, BYTE* output, BOOL* allZero)
{
    return packbits_chosen().coder(input, length, output, allZero);
}

namespace {

// Count byte n followed by the n literal bytes; callers keep n within 1..127.
BYTE* put_segment(BYTE* out, const BYTE* p, DWORD n)
{
    *out++ = BYTE(n);
    std::memcpy(out, p, n);
    return out + n;
}

// -n followed by the repeated byte.
BYTE* put_run(BYTE* out, DWORD n, BYTE value)
{
    *out++ = BYTE(-int(n));
    *out++ = value;
    return out;
}

}  // namespace

// Trace of AAAB: the second A moves to Pair, the third turns the pair into a run of 3 (Run), B
// ends it with FD 41, then the final segment writes 01 42.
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
            // more counts the bytes equal to value from p on; 0 ends the run.
            DWORD more = *p == value ? run_length(p, end) : 0;
            if (more == 0) {
                out = put_run(out, run, value);
                segment = p;
                value = *p++;
                state = Literal;
                continue;
            }
            while (more > 0) {
                // One command repeats at most 127 bytes.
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
                // The segment opened by the 128th byte becomes a run of 3 if two more equal bytes
                // follow. With one left it is a pair, with none a plain literal.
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
            // The segment's last two bytes and b form the new run, so only the bytes before them
            // go out as literals.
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
    // The final segment always holds at least one byte, because every path that sets segment also
    // consumes the byte at it.
    if (state == Run)
        out = put_run(out, run, value);
    else
        out = put_segment(out, segment, DWORD(end - segment));
    return DWORD(out - output);
}
