// Fuzzes the coders: run-length streams must decode to their input within the documented
// worst-case sizes (PackBits the same on its portable and fast paths), and the DCT coder
// must stay inside its buffers for any size and quality, its kernels giving what the
// portable one gives.
#include "dct.h"
#include "dct_kernel.h"
#include "dct_tables.h"
#include "rle.h"
#include "rle_decode.h"

#include <cstdlib>
#include <cstring>

using rletest::Bytes;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void run_length(const BYTE* data, size_t size)
{
    Bytes in(data, data + size);
    Bytes out(size + size / 128 + 1), back;
    BOOL zero = 7;
    out.resize(prn_pcl_rev_tiff(in.data(), DWORD(size), out.data(), &zero));
    check(rletest::unpack_packbits(out, &back) && back == in);
    for (const PACKBITSINFO& b : packbits_builds()) {  // every build gives the same bytes
        Bytes same(size + size / 128 + 1);
        BOOL sameZero = 7;
        same.resize(b.coder(in.data(), DWORD(size), same.data(), &sameZero));
        check(same == out && sameZero == zero);
    }

    out.assign(size + size / 127 + 1, 0);
    out.resize(encode_packbits(out.data(), in.data(), DWORD(size)));
    back.clear();
    check(rletest::unpack_runlength(out, &back) && back == in);

    // The second half against the first as its seed.
    size_t half = size / 2;
    Bytes row(data + half, data + 2 * half), seed(data, data + half);
    out.assign(half + half / 8 + 1, 0);
    out.resize(encode_deltarow(out.data(), row.data(), seed.data(), DWORD(half)));
    check(rletest::apply_deltas(out, &seed) && seed == row);
}

void dct(const BYTE* data, size_t size)
{
    if (size < 4)
        return;
    // Widths past two groups of blocks, where the wide kernels read whole groups.
    LONG width = 1 + (data[0] | (data[1] & 1) << 8) % 300, height = 1 + data[1] % 40,
         quality = LONG(int8_t(data[2])) * 2;
    LONG outSize = LONG(data[3]) * 16;
    Bytes pixels(size_t(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = BYTE(size > 4 ? data[4 + i % (size - 4)] : 0) ^ BYTE(i);
    Bytes out(static_cast<size_t>(outSize));
    LONG n = encode_dct(nullptr, quality, width, height, pixels.data(), out.data(), outSize, nullptr, 0, 24,
                        width * 3, nullptr);
    check(n == -1 || (n >= 1 && n <= outSize));

    // Each kernel of this processor on the first strip, against the portable one.
    const BYTE* rows[8];
    for (LONG r = 0; r < 8; ++r)
        rows[r] = &pixels[size_t(r < height ? r : height - 1) * size_t(width) * 3];
    DCTQUANT luma, chroma;
    dct_build_quant(kDctLumaQuant, dct_clamp_quality(quality), &luma);
    dct_build_quant(kDctChromaQuant, dct_clamp_quality(quality), &chroma);
    static DCTGROUP want[2], got[2];
    for (DWORD x0 = 0; x0 < DWORD(width); x0 += 128) {
        for (DWORD g = 0; g < 2; ++g)
            dct_kernel_portable()(rows, x0 + 64 * g, DWORD(width), 3, &luma, &chroma, &want[g]);
        for (const DCTKERNELINFO& k : dct_kernels()) {
            for (DWORD g = 0; g < 2; g += k.groups)
                k.kernel(rows, x0 + 64 * g, DWORD(width), 3, &luma, &chroma, &got[g]);
            check(std::memcmp(got, want, sizeof got) == 0);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        run_length(data + 1, size - 1);
    else
        dct(data + 1, size - 1);
    return 0;
}
