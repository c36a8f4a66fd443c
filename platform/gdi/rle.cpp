// Run-length coded DIBs (BI_RLE8, BI_RLE4) decoded into plain rows.
#include <cstring>

#include "gdi_internal.h"

namespace hxt::gdi {

bool DecodeRle(const BITMAPINFOHEADER& h, const BYTE* codes, size_t size, std::vector<BYTE>& rows)
{
    const bool four = h.biCompression == BI_RLE4;
    if ((h.biCompression != BI_RLE8 && !four) || h.biBitCount != (four ? 4 : 8) || h.biWidth <= 0 ||
        h.biHeight <= 0 || h.biWidth > 32768 || h.biHeight > 32768 || !codes)
        return false;
    const size_t width = size_t(h.biWidth), height = size_t(h.biHeight);
    const size_t stride = (width * h.biBitCount + 31) / 32 * 4;
    rows.assign(stride * height, 0);
    size_t x = 0, y = 0, at = 0;
    // Pixels outside the picture are dropped.
    auto put = [&](BYTE v) {
        if (x < width && y < height) {
            BYTE& b = rows[y * stride + (four ? x / 2 : x)];
            if (!four)
                b = v;
            else if (x % 2)
                b = BYTE((b & 0xF0) | (v & 0x0F));
            else
                b = BYTE((b & 0x0F) | (v << 4));
        }
        ++x;
    };
    while (y < height) {
        if (size - at < 2)
            return at == size;  // the codes end without their end mark: what there is stays
        const BYTE n = codes[at], v = codes[at + 1];
        at += 2;
        if (n) {
            for (unsigned i = 0; i < n; ++i)
                put(four ? BYTE(i % 2 ? v & 0x0F : v >> 4) : v);
            continue;
        }
        switch (v) {
        case 0: x = 0, ++y; break;  // end of line
        case 1: return true;        // end of picture
        case 2:
            if (size - at < 2)
                return false;
            x += codes[at], y += codes[at + 1];
            at += 2;
            break;
        default: {
            // v pixels as they are, their bytes padded to a whole word.
            const size_t bytes = four ? (size_t(v) + 1) / 2 : v;
            if (size - at < bytes)
                return false;
            for (unsigned i = 0; i < v; ++i)
                put(four ? BYTE(i % 2 ? codes[at + i / 2] & 0x0F : codes[at + i / 2] >> 4) : codes[at + i]);
            at += (bytes + 1) & ~size_t(1);
            if (at > size)
                at = size;
            break;
        }
        }
    }
    return true;
}

}  // namespace hxt::gdi
