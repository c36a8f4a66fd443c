/*
 * Converts form pictures into bottom-up DIBs: device bitmaps with one 1-bit plane or three 8-bit
 * planes, and monochrome or 24-bit pattern brushes, each become a BITMAPINFOHEADER, an optional
 * two-entry colour table and padded rows. Any source byte past the stated size reads as zero. Each
 * writer first calls its sizing function and refuses a zero size or a smaller buffer, so callers
 * size with the same function. CountColors gathers up to 256 colours of a 24-bit picture, and
 * ReducePalette rewrites the picture as 1-, 4- or 8-bit indexes into such a palette, both through
 * the ColorIndex hash. DecodeRle expands RLE8 or RLE4 codes into plain rows.
 */
#include "overlay/raster/formraster.h"

#include <cstring>

namespace {

// Any DIB whose total size would exceed this is reported as size 0 and never written.
constexpr ULONGLONG kMaxDib = 0x7FFFFFFF;
// Device bitmaps that exceed one segment start every group of rows on a 64 KB boundary.
constexpr DWORD kSegment = 65536;

// Splits a 0x00BBGGRR value into the RGBQUAD fields; for example 0x000000FF gives red 0xFF, green
// 0 and blue 0.
RGBQUAD QuadFromColor(DWORD c) { return {BYTE(c >> 16), BYTE(c >> 8), BYTE(c), 0}; }

// A positive height makes the DIB bottom-up, and biSizeImage stays 0, which BI_RGB permits.
void WriteHeader(BYTE* out, LONG width, LONG height, WORD bitCount)
{
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bitCount;
    h.biCompression = BI_RGB;
    std::memcpy(out, &h, sizeof h);
}

void WriteMonoTable(BYTE* out, const FORMDRAWCOLORS* colors)
{
    // Bit value 0 draws in the text colour and bit value 1 in the background colour; without
    // colors that is black and white.
    RGBQUAD table[2] = {QuadFromColor(colors ? colors->textColor : 0x000000),
                        QuadFromColor(colors ? colors->backgroundColor : 0xFFFFFF)};
    std::memcpy(out, table, sizeof table);
}

// Copies up to n bytes from src + offset, zero beyond srcSize.
void CopyClamped(BYTE* dst, const BYTE* src, ULONGLONG srcSize, ULONGLONG offset, DWORD n)
{
    // For example, srcSize 10, offset 8 and n 4 copy 2 bytes and zero the other 2; an offset at or
    // past srcSize copies nothing.
    DWORD avail = offset >= srcSize ? 0 : DWORD(srcSize - offset < n ? srcSize - offset : n);
    if (avail)
        std::memcpy(dst, src + offset, avail);
    std::memset(dst + avail, 0, n - avail);
}

// Header plus 4 bytes per table entry plus padded rows; for example 10×2 at 24 bits gives 40 +
// 2×32 = 104.
ULONGLONG DibBytes(LONG width, LONG height, DWORD bitCount, DWORD tableEntries)
{
    if (width <= 0 || height <= 0)
        return 0;
    ULONGLONG total = sizeof(BITMAPINFOHEADER) + 4ull * tableEntries +
                      ULONGLONG(DibRowBytes(width, bitCount)) * ULONGLONG(height);
    return total > kMaxDib ? 0 : total;
}

bool IsMono(const FORMDEVBITMAP& b) { return b.planes == 1 && b.bitsPerPixel == 1; }
bool IsPlanar24(const FORMDEVBITMAP& b) { return b.planes == 3 && b.bitsPerPixel == 8; }

// Colour lookup for the palette: open addressing over 24-bit keys.
struct ColorIndex {
    // No caller inserts more than 256 colours, so at least three quarters of the slots stay empty
    // and the probe loop in Find always ends.
    static constexpr DWORD kSlots = 1024;
    // The extra bit lets black (0) be stored while 0 still marks an empty slot.
    DWORD key[kSlots];  // colour | 0x1000000 when used
    BYTE index[kSlots];

    ColorIndex() { std::memset(key, 0, sizeof key); }
    // The top 10 bits of the 32-bit product give a slot from 0 to 1023.
    static DWORD Hash(DWORD c) { return (c * 2654435761u) >> 22; }
    // Index of colour c; -1 when absent (its slot is then returned in slot).
    int Find(DWORD c, DWORD& slot) const
    {
        // Linear probing wraps from slot 1023 to slot 0.
        for (slot = Hash(c);; slot = (slot + 1) % kSlots) {
            if (!key[slot])
                return -1;
            if (key[slot] == (c | 0x1000000u))
                return index[slot];
        }
    }
    void Put(DWORD slot, DWORD c, BYTE i)
    {
        key[slot] = c | 0x1000000u;
        index[slot] = i;
    }
};

// DIB pixels are stored blue, green, red, so the key reads as 0x00RRGGBB.
DWORD PixelAt(const BYTE* row, LONG x) { return DWORD(row[3 * x]) | DWORD(row[3 * x + 1]) << 8 | DWORD(row[3 * x + 2]) << 16; }

// Only a single-plane uncompressed 24-bit picture with a positive width, a nonzero height and a
// size within kMaxDib qualifies; either row direction is accepted.
bool Reducible(const BITMAPINFOHEADER& h)
{
    return h.biBitCount == 24 && h.biCompression == BI_RGB && h.biPlanes == 1 && h.biWidth > 0 && h.biHeight != 0 &&
           DibBytes(h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight, 24, 0) != 0;
}

LONG Rows(const BITMAPINFOHEADER& h) { return h.biHeight < 0 ? -h.biHeight : h.biHeight; }

}  // namespace

// Rounds the row's bits up to whole 32-bit words; for example, width 10 gives 4 bytes at 1 bit and
// 32 bytes at 24 bits.
DWORD DibRowBytes(LONG width, DWORD bitCount)
{
    if (width <= 0)
        return 0;
    return DWORD(((ULONGLONG(width) * bitCount + 31) / 32) * 4);
}

// Planes lie one after another within each scan line. When the whole bitmap fits in 64 KB, rows
// follow each other. Otherwise each segment holds as many whole scan lines as fit, and the rest of
// the segment is skipped. For example, with bytesPerRow 100, 3 planes and height 300, a segment
// holds 218 rows, so row 220, plane 1 lies at 65536 + 600 + 100.
ULONGLONG DeviceBitmapRowOffset(const FORMDEVBITMAP& b, LONG row, DWORD plane)
{
    ULONGLONG scan = ULONGLONG(b.bytesPerRow) * b.planes;
    ULONGLONG whole = scan * ULONGLONG(b.height > 0 ? b.height : 0);
    ULONGLONG rowsPerSegment = whole > kSegment ? kSegment / scan : ULONGLONG(b.height);
    if (rowsPerSegment == 0)
        return ULONGLONG(row) * scan + ULONGLONG(plane) * b.bytesPerRow;
    return ULONGLONG(row) / rowsPerSegment * kSegment + ULONGLONG(row) % rowsPerSegment * scan +
           ULONGLONG(plane) * b.bytesPerRow;
}

DWORD DeviceBitmapDibSize(const FORMDEVBITMAP& b)
{
    // A scan line over 64 KB could not fit a segment, so such bitmaps are not converted.
    if (b.bytesPerRow == 0 || ULONGLONG(b.bytesPerRow) * b.planes > kSegment)
        return 0;
    if (IsMono(b))
        return DWORD(DibBytes(b.width, b.height, 1, 2));
    if (IsPlanar24(b))
        return DWORD(DibBytes(b.width, b.height, 24, 0));
    return 0;
}

DWORD DeviceBitmapToDib(const FORMDEVBITMAP& b, const FORMDRAWCOLORS* colors, BYTE* out, DWORD outSize)
{
    DWORD size = DeviceBitmapDibSize(b);
    if (!size || !out || outSize < size || !b.bits)
        return 0;
    bool mono = IsMono(b);
    WriteHeader(out, b.width, b.height, mono ? 1 : 24);
    BYTE* dib = out + sizeof(BITMAPINFOHEADER);
    if (mono) {
        WriteMonoTable(dib, colors);
        dib += 2 * sizeof(RGBQUAD);
    }
    DWORD stride = DibRowBytes(b.width, mono ? 1 : 24);
    // Pixels a plane row really holds; the rest of the DIB row stays zero.
    DWORD pixels = DWORD(b.width) < b.bytesPerRow ? DWORD(b.width) : b.bytesPerRow;
    BYTE* planeRow[3] = {};
    // Each plane row is read in 1024-byte pieces through CopyClamped, so a read past bitsSize
    // yields zeros rather than touching memory beyond the bits.
    BYTE scratch[3][1024];
    for (LONG row = 0; row < b.height; ++row) {
        // Device row 0 is the top row, so it becomes the last row of the bottom-up DIB.
        BYTE* dst = dib + ULONGLONG(b.height - 1 - row) * stride;
        if (mono) {
            // Copies no more than one DIB row even when the plane row is wider.
            DWORD n = b.bytesPerRow < stride ? b.bytesPerRow : stride;
            CopyClamped(dst, b.bits, b.bitsSize, DeviceBitmapRowOffset(b, row, 0), n);
            std::memset(dst + n, 0, stride - n);
            continue;
        }
        std::memset(dst, 0, stride);
        for (DWORD x0 = 0; x0 < pixels; x0 += sizeof scratch[0]) {
            DWORD n = pixels - x0 < sizeof scratch[0] ? pixels - x0 : DWORD(sizeof scratch[0]);
            for (DWORD p = 0; p < 3; ++p) {
                CopyClamped(scratch[p], b.bits, b.bitsSize, DeviceBitmapRowOffset(b, row, p) + x0, n);
                planeRow[p] = scratch[p];
            }
            for (DWORD x = 0; x < n; ++x) {
                BYTE* px = dst + 3 * (x0 + x);
                // Planes 0, 1 and 2 carry red, green and blue, and the DIB wants blue first.
                px[0] = planeRow[2][x];  // blue
                px[1] = planeRow[1][x];  // green
                px[2] = planeRow[0][x];  // red
            }
        }
    }
    return size;
}

DWORD MonoPatternDibSize(LONG width, LONG height) { return DWORD(DibBytes(width, height, 1, 2)); }

// Only the first byte of each DIB row is filled, so pixels past the eighth are always index 0.
DWORD MonoPatternToDib(LONG width, LONG height, const BYTE* pattern, DWORD patternSize,
                       const FORMDRAWCOLORS* colors, BYTE* out, DWORD outSize)
{
    DWORD size = MonoPatternDibSize(width, height);
    if (!size || !out || outSize < size || (!pattern && patternSize))
        return 0;
    WriteHeader(out, width, height, 1);
    WriteMonoTable(out + sizeof(BITMAPINFOHEADER), colors);
    BYTE* dib = out + sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD);
    DWORD stride = DibRowBytes(width, 1);
    for (LONG i = 0; i < height; ++i) {
        // Row i begins at bit width × i of the stream; one byte of it is carried.
        ULONGLONG bit = ULONGLONG(width) * ULONGLONG(i);
        ULONGLONG at = bit / 8;
        DWORD shift = DWORD(bit % 8);
        BYTE hi = at < patternSize ? pattern[at] : 0;
        BYTE lo = at + 1 < patternSize ? pattern[at + 1] : 0;
        BYTE value = shift ? BYTE(hi << shift | lo >> (8 - shift)) : hi;
        // Masks off bits past the row's width; width 6 keeps 0xFC, so the next row's bits never
        // show.
        if (width < 8)
            value &= BYTE(0xFF << (8 - width));
        BYTE* dst = dib + ULONGLONG(height - 1 - i) * stride;
        std::memset(dst, 0, stride);
        dst[0] = value;
    }
    return size;
}

DWORD ColorPatternDibSize(LONG width, LONG height) { return DWORD(DibBytes(width, height, 24, 0)); }

// Pattern rows are packed at 3 × width bytes with no padding. For example, width 3 copies 9 bytes
// into a 12-byte DIB row and zeroes the other 3.
DWORD ColorPatternToDib(LONG width, LONG height, const BYTE* pattern, DWORD patternSize, BYTE* out, DWORD outSize)
{
    DWORD size = ColorPatternDibSize(width, height);
    if (!size || !out || outSize < size || (!pattern && patternSize))
        return 0;
    WriteHeader(out, width, height, 24);
    BYTE* dib = out + sizeof(BITMAPINFOHEADER);
    DWORD stride = DibRowBytes(width, 24);
    DWORD rowBytes = 3 * DWORD(width);
    for (LONG i = 0; i < height; ++i) {
        BYTE* dst = dib + ULONGLONG(height - 1 - i) * stride;
        CopyClamped(dst, pattern, patternSize, ULONGLONG(rowBytes) * ULONGLONG(i), rowBytes);
        std::memset(dst + rowBytes, 0, stride - rowBytes);
    }
    return size;
}

BOOL CountColors(const BITMAPINFOHEADER& h, const BYTE* bits, DWORD bitsSize, FORMPALETTE* palette)
{
    if (!bits || !palette || !Reducible(h))
        return FALSE;
    DWORD stride = DibRowBytes(h.biWidth, 24);
    // Rows are walked in stored order, so top-down and bottom-up pictures are counted alike.
    LONG rows = Rows(h);
    if (ULONGLONG(stride) * ULONGLONG(rows) > bitsSize)
        return FALSE;
    // The 5 KB table is kept off the stack, held once per thread and reset on every call.
    static thread_local ColorIndex index;
    index = ColorIndex();
    palette->count = 0;
    // Skipping a repeat of the previous pixel avoids a lookup for each pixel of a run; 0xFFFFFFFF
    // can never equal a 24-bit colour.
    DWORD last = 0xFFFFFFFF;
    for (LONG y = 0; y < rows; ++y) {
        const BYTE* row = bits + ULONGLONG(y) * stride;
        for (LONG x = 0; x < h.biWidth; ++x) {
            DWORD c = PixelAt(row, x);
            if (c == last)
                continue;
            last = c;
            DWORD slot;
            if (index.Find(c, slot) >= 0)
                continue;
            // The 257th distinct colour ends the count with FALSE.
            if (palette->count == 256)
                return FALSE;
            index.Put(slot, c, BYTE(palette->count));
            // The palette keeps first-appearance order, and the ColorIndex entry points at this
            // position.
            palette->colors[palette->count++] = {BYTE(c), BYTE(c >> 8), BYTE(c >> 16), 0};
        }
    }
    return TRUE;
}

// For example, 2 colours give 1 bit, 3 to 16 give 4 bits, and 17 or more give 8 bits.
DWORD PaletteBitCount(DWORD colors) { return colors <= 2 ? 1 : colors <= 16 ? 4 : 8; }

// The table always has 2^depth entries; for example, 5 colours give 40 + 16×4 = 104 bytes.
DWORD ReducedInfoSize(DWORD colors) { return sizeof(BITMAPINFOHEADER) + 4 * (1u << PaletteBitCount(colors)); }

DWORD ReducedBitsSize(const BITMAPINFOHEADER& h, DWORD colors)
{
    if (h.biWidth <= 0)
        return 0;
    ULONGLONG n = ULONGLONG(DibRowBytes(h.biWidth, PaletteBitCount(colors))) * ULONGLONG(Rows(h));
    return n > kMaxDib ? 0 : DWORD(n);
}

BOOL ReducePalette(const BITMAPINFOHEADER& h, const BYTE* bits, DWORD bitsSize, const FORMPALETTE& palette,
                   BOOL kernelBuild, BYTE* info, DWORD infoSize, BYTE* outBits, DWORD outBitsSize)
{
    if (!bits || !info || !outBits || !Reducible(h) || palette.count == 0 || palette.count > 256)
        return FALSE;
    if (ULONGLONG(DibRowBytes(h.biWidth, 24)) * ULONGLONG(Rows(h)) > bitsSize)
        return FALSE;
    DWORD depth = PaletteBitCount(palette.count);
    DWORD entries = 1u << depth;
    DWORD reducedSize = ReducedBitsSize(h, palette.count);
    if (infoSize < ReducedInfoSize(palette.count) || outBitsSize < reducedSize)
        return FALSE;

    BITMAPINFOHEADER nh = h;
    nh.biBitCount = WORD(depth);
    // For example, an 8-bit reduction turns 3000 into 1000, and a 1-bit reduction divides by 24.
    nh.biSizeImage = kernelBuild ? 0 : h.biSizeImage / (24 / depth);
    std::memcpy(info, &nh, sizeof nh);
    // Table entries beyond the palette's colours are zeroed.
    std::memset(info + sizeof nh, 0, 4 * entries);
    std::memcpy(info + sizeof nh, palette.colors, 4 * palette.count);

    static thread_local ColorIndex index;
    index = ColorIndex();
    // The same colour listed twice keeps the index where it first appears.
    for (DWORD i = 0; i < palette.count; ++i) {
        const RGBQUAD& q = palette.colors[i];
        DWORD c = DWORD(q.rgbBlue) | DWORD(q.rgbGreen) << 8 | DWORD(q.rgbRed) << 16;
        DWORD slot;
        if (index.Find(c, slot) < 0)
            index.Put(slot, c, BYTE(i));
    }
    DWORD inStride = DibRowBytes(h.biWidth, 24);
    DWORD outStride = DibRowBytes(h.biWidth, depth);
    std::memset(outBits, 0, reducedSize);
    for (LONG y = 0; y < Rows(h); ++y) {
        const BYTE* src = bits + ULONGLONG(y) * inStride;
        BYTE* dst = outBits + ULONGLONG(y) * outStride;
        for (LONG x = 0; x < h.biWidth; ++x) {
            DWORD slot;
            int i = index.Find(PixelAt(src, x), slot);
            // A pixel whose colour is not in the palette becomes index 0.
            BYTE v = BYTE(i < 0 ? 0 : i);
            if (depth == 1)
                dst[x / 8] |= BYTE(v << 7) >> (x % 8);
            else if (depth == 4)
                dst[x / 2] |= x % 2 ? v : BYTE(v << 4);
            else
                dst[x] = v;
        }
    }
    return TRUE;
}

// Row 0 of the output is the first stored row, so codes fill the bottom-up picture from its bottom
// row.
BOOL DecodeRle(const BITMAPINFOHEADER& h, const BYTE* codes, DWORD codesSize, BYTE* rows, DWORD rowsSize)
{
    const bool four = h.biCompression == BI_RLE4;
    if ((h.biCompression != BI_RLE8 && !four) || h.biBitCount != (four ? 4 : 8) || h.biWidth <= 0 || h.biHeight <= 0 ||
        !codes || !rows)
        return FALSE;
    const ULONGLONG width = ULONGLONG(h.biWidth), height = ULONGLONG(h.biHeight);
    const ULONGLONG stride = DibRowBytes(h.biWidth, h.biBitCount);
    // The buffer must be exactly the picture's rows; for example, 10×2 at 8 bits needs 24 bytes.
    if (stride * height != rowsSize)
        return FALSE;
    std::memset(rows, 0, rowsSize);
    ULONGLONG x = 0, y = 0;
    DWORD at = 0;
    // x always advances, so run pixels past the width or below the last row are counted but not
    // stored.
    auto put = [&](BYTE v) {
        if (x < width && y < height) {
            BYTE& b = rows[y * stride + (four ? x / 2 : x)];
            b = !four ? v : x % 2 ? BYTE((b & 0xF0) | (v & 0x0F)) : BYTE((b & 0x0F) | (v << 4));
        }
        ++x;
    };
    while (y < height) {
        // at is never allowed past codesSize, so the unsigned difference cannot wrap.
        if (codesSize - at < 2)
            return at == codesSize;  // codes that end without their end mark keep what they drew
        const BYTE n = codes[at], v = codes[at + 1];
        at += 2;
        if (n) {
            for (DWORD i = 0; i < n; ++i)
                put(four ? BYTE(i % 2 ? v & 0x0F : v >> 4) : v);
        } else if (v == 0) {
            x = 0, ++y;  // end of line
        } else if (v == 1) {
            return TRUE;  // end of picture
        } else if (v == 2) {
            if (codesSize - at < 2)
                return FALSE;
            // A delta moves right by the first byte and down by the second; moving past the last
            // row ends the loop.
            x += codes[at], y += codes[at + 1];
            at += 2;
        } else {
            // v pixels as they are, their bytes padded to a whole word.
            const DWORD bytes = four ? (DWORD(v) + 1) / 2 : v;
            if (codesSize - at < bytes)
                return FALSE;
            for (DWORD i = 0; i < v; ++i)
                put(four ? BYTE(i % 2 ? codes[at + i / 2] & 0x0F : codes[at + i / 2] >> 4) : codes[at + i]);
            // For example, RLE4 with v 5 uses 3 bytes and skips one padding byte, so at advances
            // by 4.
            at += bytes + (bytes & 1);
            // The padding byte after the last absolute run may lie beyond the codes; clamping lets
            // the next check see the end.
            if (at > codesSize)
                at = codesSize;
        }
    }
    // Reached once y passes the last row; any codes left over are ignored.
    return TRUE;
}
