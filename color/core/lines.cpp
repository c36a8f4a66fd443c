/*
 * Checks a halftoner's band arguments and derives the shared BandGeometry, which the other
 * routines then use to reach one plane line of a band in planar, line-by-line or interleaved
 * layout. CheckBand must succeed before any line access, since it fills the strides that
 * GetLine12Fast and PutLine12Fast read. The pair variants work on two neighbouring planes,
 * MergePairFlags folds the flags of a pair into its first plane, PackDots turns 0/1 dots into
 * bits, and ClearAlignBuffer zeroes a whole packed output band.
 */
#include "color/core/lines.h"

#include <cstring>

namespace vayo3 {

LONG CheckBand(const tagCMMInfo* info, DWORD inLayout, DWORD outLayout, DWORD planes, size_t maxWidth,
               const void* in, const void* out, BandGeometry& g)
{
    if (!info)
        return 0;
    if (info->wWidth > kVayo3MaxBand || info->wWidth > maxWidth)
        return -1;
    if (info->wLines > kVayo3MaxBand)
        return -2;
    if (planes > kVayo3MaxBand)
        return -3;
    if (inLayout > 2)
        return -4;
    if (outLayout > 2)
        return -5;
    if (!in || !out)
        return 0;
    g.inLayout = inLayout;
    g.outLayout = outLayout;
    g.width = info->wWidth;
    g.lines = info->wLines;
    g.planes = planes;
    // One bit per pixel, rounded up to whole bytes: a width of 10 gives 2 bytes.
    g.outBytes = (g.width + 7) / 8;
    // Sizes are in bytes because the input samples are WORDs; the padded length is halved back
    // into samples, so inLine counts WORDs.
    const size_t inBytes = 2 * g.width * (inLayout == VAYO3_INTERLEAVED ? planes : 1);
    g.inLine = PadLine(inBytes, info->wInAlign) / 2;
    g.outLine = PadLine(g.outBytes * (outLayout == VAYO3_INTERLEAVED ? planes : 1), info->wOutAlign);
    return 1;
}

const WORD* GetLine12Fast(const WORD* band, WORD* buffer, const BandGeometry& g, size_t line, size_t plane)
{
    switch (g.inLayout) {
    // Planar: each plane holds all `lines` lines of the band in a row.
    case VAYO3_PLANAR: return band + (plane * g.lines + line) * g.inLine;
    // Line-by-line: each band line holds one line of every plane in turn.
    case VAYO3_LINE_BY_LINE: return band + (line * g.planes + plane) * g.inLine;
    default: {
        // Interleaved: a pixel's samples sit side by side, so one plane's samples are `planes`
        // apart and are gathered into buffer, which must hold `width` WORDs.
        const WORD* src = band + line * g.inLine + plane;
        for (size_t x = 0; x < g.width; ++x)
            buffer[x] = src[x * g.planes];
        return buffer;
    }
    }
}

void PutLine12Fast(const BYTE* buffer, BYTE* band, const BandGeometry& g, size_t line, size_t plane)
{
    switch (g.outLayout) {
    case VAYO3_PLANAR:
        std::memcpy(band + (plane * g.lines + line) * g.outLine, buffer, g.outBytes);
        break;
    case VAYO3_LINE_BY_LINE:
        std::memcpy(band + (line * g.planes + plane) * g.outLine, buffer, g.outBytes);
        break;
    default: {
        // Interleaved output alternates the planes byte by byte, so each packed byte lands
        // `planes` bytes after the previous one.
        BYTE* dst = band + line * g.outLine + plane;
        for (size_t i = 0; i < g.outBytes; ++i)
            dst[i * g.planes] = buffer[i];
    }
    }
}

void GetLine12FastCM(const WORD* band, WORD* buffer1, WORD* buffer2, const WORD*& line1, const WORD*& line2,
                     const BandGeometry& g, size_t line, size_t plane)
{
    line1 = GetLine12Fast(band, buffer1, g, line, plane);
    line2 = GetLine12Fast(band, buffer2, g, line, plane + 1);
}

void PutLine12FastCM(const BYTE* buffer1, const BYTE* buffer2, BYTE* band, const BandGeometry& g, size_t line,
                     size_t plane)
{
    PutLine12Fast(buffer1, band, g, line, plane);
    PutLine12Fast(buffer2, band, g, line, plane + 1);
}

void MergePairFlags(BYTE* flags, size_t planes)
{
    // Visits only the pair starts 0 and 4.
    for (size_t first = 0; first <= 4; first += 4) {
        // PairStart needs the second plane to exist: with 5 planes the pair (4, 5) is left alone.
        if (PairStart(first, planes) && (flags[first] || flags[first + 1])) {
            flags[first] = 1;
            flags[first + 1] = 0;
        }
    }
}

void PackDots(const BYTE* dots, BYTE* packed, size_t width)
{
    size_t x = 0;
    for (; x + 8 <= width; x += 8, dots += 8)
        *packed++ = BYTE(dots[0] << 7 | dots[1] << 6 | dots[2] << 5 | dots[3] << 4 | dots[4] << 3 | dots[5] << 2 |
                         dots[6] << 1 | dots[7]);
    // A partial last byte is filled from bit 7 down, with the unused low bits 0: a width of 11
    // gives one full byte, then 3 dots in bits 7 to 5.
    if (x < width) {
        unsigned b = 0;
        for (int bit = 7; x < width; --bit, ++x, ++dots)
            b |= unsigned(*dots) << bit;
        *packed = BYTE(b);
    }
}

}  // namespace vayo3

extern "C" LONG ClearAlignBuffer(BYTE* out, DWORD width, DWORD lines, DWORD planes, DWORD align)
{
    if (!out)
        return 0;
    // Alignments other than 2 or 4 are passed on as 0; the band is taken as `lines` times `planes`
    // padded packed lines.
    const size_t line = vayo3::PadLine((size_t(width) + 7) / 8, WORD(align == 2 || align == 4 ? align : 0));
    std::memset(out, 0, line * lines * planes);
    return 1;
}
