// The plain pipeline our band path is measured against: RGB rows through a LittleCMS
// transform to 8-bit inks a slot of rows at a time, each ink plane diffused by the ordinary
// serpentine Floyd-Steinberg into dots, and (where asked) each line of dots coded as PackBits.
#pragma once

#include <lcms2.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace benchsupport {

// Bytes of a line of w one-bit dots, padded to whole 32-bit words.
inline size_t DotLineBytes(int32_t w) { return ((size_t(w) + 31) / 32) * 4; }

// The ordinary serpentine Floyd-Steinberg of one 8-bit plane of `w` x `lines` (samples `step`
// apart, rows w x step apart), errors carried in `err` (w + 2 entries, entry x + 1 for column x)
// from line to line, dots packed into `bits` (lines bitLine apart): one loop for each
// direction, the error row in whole levels, the weights as multiplies and arithmetic shifts
// by four.
inline void FloydSteinberg(const uint8_t* in, size_t step, int32_t w, int32_t lines, std::vector<int>& err,
                           uint8_t* bits, size_t bitLine)
{
    int* e = err.data();
    for (int32_t y = 0; y < lines; ++y) {
        const uint8_t* row = in + size_t(y) * size_t(w) * step;
        uint8_t* out = bits + size_t(y) * bitLine;
        std::memset(out, 0, bitLine);
        int right = 0, below = 0, belowBack = 0;
        if ((y & 1) == 0) {
            for (int32_t x = 0; x < w; ++x) {
                const int v = row[size_t(x) * step] + e[x + 1] + right;
                const int dot = v >= 128;
                const int q = v - (dot ? 255 : 0);
                out[x >> 3] |= uint8_t(dot << (7 - (x & 7)));
                right = (q * 7) >> 4;
                e[x] = belowBack + ((q * 3) >> 4);
                belowBack = below + ((q * 5) >> 4);
                below = q >> 4;
            }
            e[w] = belowBack;
        } else {
            for (int32_t x = w - 1; x >= 0; --x) {
                const int v = row[size_t(x) * step] + e[x + 1] + right;
                const int dot = v >= 128;
                const int q = v - (dot ? 255 : 0);
                out[x >> 3] |= uint8_t(dot << (7 - (x & 7)));
                right = (q * 7) >> 4;
                e[x + 2] = belowBack + ((q * 3) >> 4);
                belowBack = below + ((q * 5) >> 4);
                below = q >> 4;
            }
            e[1] = belowBack;
        }
    }
}

using Diffuser = void (*)(const uint8_t*, size_t, int32_t, int32_t, std::vector<int>&, uint8_t*, size_t);

// PackBits of n bytes appended to out: runs of 2 to 128 equal bytes as 257 - length and the
// byte, other bytes as length - 1 and up to 128 literals.
inline void PackBits(const uint8_t* in, size_t n, std::vector<uint8_t>& out)
{
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && in[i + run] == in[i])
            ++run;
        if (run >= 2) {
            out.push_back(uint8_t(257 - run));
            out.push_back(in[i]);
            i += run;
            continue;
        }
        const size_t from = i;
        while (i < n && i - from < 128 && !(i + 1 < n && in[i + 1] == in[i]))
            ++i;
        out.push_back(uint8_t(i - from - 1));
        out.insert(out.end(), in + from, in + i);
    }
}

// The pipeline's buffers for pages `w` pixels wide, `slot` rows at a time, `inks` inks: the
// inks of a slot, its planes of dots, the errors each plane carries from line to line, and
// the coded lines of a slot.
struct PlainBuffers {
    PlainBuffers(int32_t w, int32_t slot, int inks)
        : width(w), slot(slot), inks(inks), inkRows(size_t(w) * size_t(slot) * size_t(inks)),
          bits(DotLineBytes(w) * size_t(slot) * size_t(inks)),
          err(size_t(inks), std::vector<int>(size_t(w) + 2))
    {
    }
    int32_t width, slot;
    int inks;
    std::vector<uint8_t> inkRows, bits;
    std::vector<std::vector<int>> err;
    std::vector<uint8_t> packed;
};

// One page of `h` RGB rows `stride` bytes apart through the pipeline: LittleCMS to the inks,
// every plane diffused, and with `pack` every line of dots coded. The coded bytes of the page.
inline size_t PlainPage(cmsHTRANSFORM t, const uint8_t* page, size_t stride, int32_t h, Diffuser diffuse,
                        PlainBuffers& buf, bool pack)
{
    const int32_t w = buf.width;
    const size_t bitLine = DotLineBytes(w), plane = bitLine * size_t(buf.slot);
    size_t coded = 0;
    for (int32_t top = 0; top < h; top += buf.slot) {
        const int32_t lines = std::min(buf.slot, h - top);
        cmsDoTransformLineStride(t, page + size_t(top) * stride, buf.inkRows.data(), cmsUInt32Number(w),
                                 cmsUInt32Number(lines), cmsUInt32Number(stride), cmsUInt32Number(w) * cmsUInt32Number(buf.inks),
                                 0, 0);
        for (int p = 0; p < buf.inks; ++p)
            diffuse(buf.inkRows.data() + p, size_t(buf.inks), w, lines, buf.err[size_t(p)],
                    buf.bits.data() + size_t(p) * plane, bitLine);
        if (!pack)
            continue;
        buf.packed.clear();
        for (int p = 0; p < buf.inks; ++p)
            for (int32_t y = 0; y < lines; ++y)
                PackBits(buf.bits.data() + size_t(p) * plane + size_t(y) * bitLine, bitLine, buf.packed);
        coded += buf.packed.size();
    }
    return coded;
}

}  // namespace benchsupport
