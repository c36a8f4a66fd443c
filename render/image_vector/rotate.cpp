// Output rows of a source image: plain or translated, turned for the page. A page turned by
// 90 degrees reads output row k from source column N - 1 - k downwards, by 270 degrees from
// column k upwards; by 180 degrees row k is source row N - 1 - k read right to left.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "render/image_vector/image.h"

namespace {

bool Turned(const IMAGESOURCE* s) { return s->rotation == 90 || s->rotation == 270; }
bool Translated(const IMAGESOURCE* s) { return (s->fetchFlags & (FETCH_XLATE | FETCH_SWAPRB | FETCH_32TO24)) != 0; }

const BYTE* RowPtr(const IMAGESOURCE* s, LONG y) { return s->first + int64_t(y) * s->stride; }

// The source row and column of output pixel j of a turned output row k.
LONG TurnedColumn(const IMAGESOURCE* s, LONG k) { return s->rotation == 90 ? s->width - 1 - k : k; }
LONG TurnedRow(const IMAGESOURCE* s, LONG j) { return s->rotation == 90 ? j : s->height - 1 - j; }

ULONG SubPixel(const BYTE* row, int64_t bit, LONG bits)
{
    const int shift = 8 - bits - int(bit & 7);
    return (row[bit >> 3] >> shift) & ((1u << bits) - 1);
}

void PutSubPixel(BYTE* row, int64_t bit, LONG bits, ULONG v)
{
    const int shift = 8 - bits - int(bit & 7);
    row[bit >> 3] = BYTE(row[bit >> 3] | (v << shift));
}

// Eight one-bit pixels from source column col on; columns outside the image read as 0.
BYTE Bits8(const IMAGESOURCE* s, const BYTE* row, LONG col)
{
    const int64_t p = int64_t(s->bitOffset) + col;
    if (col >= 0 && int64_t(col) + 8 <= s->width) {
        const int64_t b = p >> 3;
        const int sh = int(p & 7);
        return BYTE(row[b] << sh | (sh ? row[b + 1] >> (8 - sh) : 0));
    }
    BYTE v = 0;
    for (int i = 0; i < 8; ++i)
        if (int64_t(col) + i >= 0 && int64_t(col) + i < s->width)
            v = BYTE(v | SubPixel(row, p + i, 1) << (7 - i));
    return v;
}

// Clears the bits after the last pixel of a row of sub-byte pixels.
void ClearPad(BYTE* row, int64_t bits)
{
    if (bits & 7)
        row[bits >> 3] = BYTE(row[bits >> 3] & (0xFF00 >> (bits & 7)));
}

uint64_t Pack(const BYTE in[8], bool reversed)
{
    uint64_t x = 0;
    for (int i = 0; i < 8; ++i)
        x = x << 8 | in[reversed ? 7 - i : i];
    return x;
}

// Transpose of an 8 x 8 bit block (row 0 in the high byte, column 0 the high bit): bit
// groups exchanged between rows 1, 2 and 4 apart.
uint64_t Transpose(uint64_t x)
{
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    return x;
}

BYTE Column(uint64_t t, int i) { return BYTE(t >> (56 - 8 * i)); }

void Place(uint64_t t, bool inverse, BYTE* out, int first, int last)
{
    for (int k = first; k < last; ++k)
        out[k] = Column(t, inverse ? k : 7 - k);
}

// Up to eight turned one-bit output rows from row k0 on.
LONG TurnedBits(const IMAGESOURCE* s, BYTE* dest, LONG k0, DWORD rowBytes, LONG n)
{
    const bool inverse = s->rotation == 270;
    const LONG base = inverse ? k0 : s->width - 8 - k0;
    BYTE in[8], out[8];
    for (DWORD jb = 0; jb < rowBytes; ++jb) {
        for (int i = 0; i < 8; ++i) {
            const int64_t r = inverse ? int64_t(s->height) - 8 - 8 * int64_t(jb) + i : 8 * int64_t(jb) + i;
            in[i] = r >= 0 && r < s->height ? Bits8(s, RowPtr(s, LONG(r)), base) : 0;
        }
        (inverse ? ExtInvRotateByte : ExtRotateByte)(in, out, 0, n);
        for (LONG t = 0; t < n; ++t)
            dest[size_t(t) * rowBytes + jb] = out[t];
    }
    return n;
}

// Turned output rows of sub-byte or whole-byte pixels, pixel by pixel down a column.
LONG TurnedPixels(const IMAGESOURCE* s, BYTE* dest, LONG k0, DWORD rowBytes, LONG n)
{
    const LONG length = s->height;
    for (LONG t = 0; t < n; ++t) {
        BYTE* out = dest + size_t(t) * rowBytes;
        const LONG col = TurnedColumn(s, k0 + t);
        if (s->bits < 8) {
            std::memset(out, 0, rowBytes);
            const int64_t bit = s->bitOffset + int64_t(col) * s->bits;
            for (LONG j = 0; j < length; ++j)
                PutSubPixel(out, int64_t(j) * s->bits, s->bits, SubPixel(RowPtr(s, TurnedRow(s, j)), bit, s->bits));
            continue;
        }
        const size_t pixel = size_t(s->bits) / 8;
        for (LONG j = 0; j < length; ++j)
            std::memcpy(out + size_t(j) * pixel, RowPtr(s, TurnedRow(s, j)) + size_t(col) * pixel, pixel);
    }
    return n;
}

// One output row of a page that is not turned; upside down for 180 degrees.
void StraightRow(const IMAGESOURCE* s, BYTE* dest, LONG k, DWORD rowBytes)
{
    const bool flipped = s->rotation == 180;
    const BYTE* row = RowPtr(s, flipped ? s->height - 1 - k : k);
    const LONG w = s->width;
    if (Translated(s)) {
        XlateColor(row, dest, s->xlate, s->fetchFlags, s->bits, DWORD(w));
        if (flipped)
            for (LONG j = 0; j < w / 2; ++j)
                std::swap_ranges(dest + 3 * size_t(j), dest + 3 * size_t(j) + 3, dest + 3 * size_t(w - 1 - j));
        return;
    }
    if (!flipped) {
        ShiftLeft(row, dest, DWORD(int64_t(w) * s->bits), DWORD(s->bitOffset));
    } else if (s->bits < 8) {
        std::memset(dest, 0, rowBytes);
        for (LONG j = 0; j < w; ++j)
            PutSubPixel(dest, int64_t(j) * s->bits, s->bits,
                        SubPixel(row, s->bitOffset + int64_t(w - 1 - j) * s->bits, s->bits));
    } else {
        const size_t pixel = size_t(s->bits) / 8;
        for (LONG j = 0; j < w; ++j)
            std::memcpy(dest + size_t(j) * pixel, row + size_t(w - 1 - j) * pixel, pixel);
    }
    if (s->bits < 8)
        ClearPad(dest, int64_t(w) * s->bits);
}

}  // namespace

void RotateByte(const BYTE in[8], BYTE out[8]) { Place(Transpose(Pack(in, false)), false, out, 0, 8); }

void InvRotateByte(const BYTE in[8], BYTE out[8]) { Place(Transpose(Pack(in, true)), true, out, 0, 8); }

void ExtRotateByte(const BYTE in[8], BYTE* out, int first, int last)
{
    Place(Transpose(Pack(in, false)), false, out, std::max(first, 0), std::min(last, 8));
}

void ExtInvRotateByte(const BYTE in[8], BYTE* out, int first, int last)
{
    Place(Transpose(Pack(in, true)), true, out, std::max(first, 0), std::min(last, 8));
}

BOOL CheckRotate(const PDEV* pdev) { return pdev->rotation == 90 || pdev->rotation == 270; }

SIZEL ImageRowGeometry(const IMAGESOURCE* src)
{
    return Turned(src) ? SIZEL{src->height, src->width} : SIZEL{src->width, src->height};
}

LONG FetchBits(const IMAGESOURCE* src) { return OutputBits(src->bits); }

DWORD FetchRowBytes(const IMAGESOURCE* src)
{
    return DWORD((int64_t(FetchBits(src)) * ImageRowGeometry(src).cx + 7) / 8);
}

LONG FetchRowGroup(const IMAGESOURCE* src)
{
    if (!Turned(src) || Translated(src))
        return 1;
    return src->bits == 1 ? 8 : src->bits == 4 ? 2 : 1;
}

LONG BitmapGetLine(const IMAGESOURCE* src, BYTE* dest, LONG row, DWORD rowBytes)
{
    if (!Turned(src)) {
        StraightRow(src, dest, row, rowBytes);
        return 1;
    }
    const LONG n = std::min<LONG>(FetchRowGroup(src), ImageRowGeometry(src).cy - row);
    return src->bits == 1 ? TurnedBits(src, dest, row, rowBytes, n) : TurnedPixels(src, dest, row, rowBytes, n);
}

LONG XlateGetLine(const IMAGESOURCE* src, BYTE* dest, LONG row)
{
    const LONG col = TurnedColumn(src, row);
    const size_t pixel = size_t(src->bits) / 8;
    for (LONG j = 0; j < src->height; ++j)
        XlateColor(RowPtr(src, TurnedRow(src, j)) + size_t(col) * pixel, dest + 3 * size_t(j), src->xlate,
                   src->fetchFlags, src->bits, 1);
    return 1;
}

LONG FetchRows(const IMAGESOURCE* src, BYTE* dest, LONG row, DWORD rowBytes)
{
    if (Turned(src) && Translated(src))
        return XlateGetLine(src, dest, row);
    return BitmapGetLine(src, dest, row, rowBytes);
}
