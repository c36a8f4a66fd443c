// EMF pictures written out record by record for the player tests, and form files that carry
// them. Every field is placed by hand from the record layouts.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "formbytes.h"

namespace formtest {

using Bytes = std::vector<uint8_t>;

inline void PutWords(Bytes& b, std::initializer_list<DWORD> words)
{
    for (DWORD w : words)
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(w >> (8 * i)));
}

// A record of the given type from its fields after the 8-byte head.
inline Bytes Record(DWORD type, std::initializer_list<DWORD> fields)
{
    Bytes r;
    PutWords(r, {type, DWORD(8 + 4 * fields.size())});
    PutWords(r, fields);
    return r;
}

inline Bytes SetValue(DWORD type, DWORD value) { return Record(type, {value}); }
inline Bytes Select(DWORD index) { return Record(37, {index}); }
inline Bytes Delete(DWORD index) { return Record(40, {index}); }
inline Bytes CreatePen(DWORD index, DWORD style, DWORD width, DWORD color)
{
    return Record(38, {index, style, width, 0, color});
}
inline Bytes CreateBrush(DWORD index, DWORD style, DWORD color, DWORD hatch = 0)
{
    return Record(39, {index, style, color, hatch});
}
// A pattern brush of an 8 x 8 24-bit picture (CREATEDIBPATTERNBRUSHPT).
inline Bytes CreatePatternBrush(DWORD index)
{
    Bytes r = Record(94, {index, 0, 32, 40, 72, 8 * 24});
    PutWords(r, {40, 8, 8, 0x180001, 0, 0, 0, 0, 0, 0});
    r.resize(r.size() + 8 * 24, 0x80);
    PutU32(r, 4, DWORD(r.size()));
    return r;
}
// EXTSELECTCLIPRGN of rectangles (left, top, right, bottom), or the reset without any.
inline Bytes Clip(const std::vector<RECTL>& rects, DWORD mode = 5)
{
    DWORD regionSize = rects.empty() ? 0 : DWORD(32 + 16 * rects.size());
    Bytes r;
    PutWords(r, {75, 16 + regionSize, regionSize, mode});
    if (!rects.empty()) {
        RECTL b = rects[0];
        for (const RECTL& x : rects)
            b = {std::min(b.left, x.left), std::min(b.top, x.top), std::max(b.right, x.right),
                 std::max(b.bottom, x.bottom)};
        PutWords(r, {32, 1, DWORD(rects.size()), DWORD(16 * rects.size()), DWORD(b.left), DWORD(b.top),
                     DWORD(b.right), DWORD(b.bottom)});
        for (const RECTL& x : rects)
            PutWords(r, {DWORD(x.left), DWORD(x.top), DWORD(x.right), DWORD(x.bottom)});
    }
    return r;
}

// A DIB: header, colour table, bits (bottom-up rows padded to 4 bytes).
struct Dib {
    BITMAPINFOHEADER header{};
    std::vector<RGBQUAD> colors;
    Bytes bits;
    DWORD Stride() const { return DWORD((header.biWidth * header.biBitCount + 31) / 32 * 4); }
    // The header with its colour table after it, the table filled to 2^bits entries, as a
    // caller hands a BITMAPINFO.
    Bytes Info() const
    {
        const auto* hb = reinterpret_cast<const uint8_t*>(&header);
        Bytes b(hb, hb + sizeof header);
        for (const RGBQUAD& q : colors)
            b.insert(b.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, 0});
        if (header.biBitCount <= 8)
            b.resize(sizeof header + (4u << header.biBitCount), 0);
        return b;
    }
};

// A w x h picture at 24 bits whose pixel (x, row) in storage order is rgb(x, row) (0xRRGGBB).
template <typename F>
Dib Dib24(LONG w, LONG h, F rgb)
{
    Dib d;
    d.header = Header24(w, h);
    d.bits.assign(size_t(d.Stride()) * size_t(h), 0);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            DWORD c = rgb(x, y);
            uint8_t* p = &d.bits[size_t(y) * d.Stride() + 3 * size_t(x)];
            p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
        }
    return d;
}

// A w x h picture at 1, 4 or 8 bits: table entries (0xRRGGBB) and the index of each pixel.
template <typename F>
Dib DibIndexed(WORD bits, LONG w, LONG h, const std::vector<DWORD>& table, F index)
{
    Dib d;
    d.header = Header24(w, h);
    d.header.biBitCount = bits;
    d.header.biClrUsed = DWORD(table.size());
    for (DWORD c : table)
        d.colors.push_back({uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0});
    d.bits.assign(size_t(d.Stride()) * size_t(h), 0);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            DWORD bit = DWORD(x) * bits;
            d.bits[size_t(y) * d.Stride() + bit / 8] |= uint8_t(index(x, y) << (8 - bits - bit % 8));
        }
    return d;
}

// STRETCHDIBITS of the whole picture into (x, y, cx, cy), its information right after the
// 80 fixed bytes and its bits after that.
inline Bytes StretchDib(LONG x, LONG y, LONG cx, LONG cy, const Dib& d, DWORD rop = 0x00CC0020)
{
    DWORD cbBmi = DWORD(40 + 4 * d.colors.size()), cbBits = DWORD(d.bits.size());
    LONG w = d.header.biWidth, h = d.header.biHeight < 0 ? -d.header.biHeight : d.header.biHeight;
    Bytes r;
    PutWords(r, {81, 80 + cbBmi + cbBits, DWORD(x), DWORD(y), DWORD(x + cx - 1), DWORD(y + cy - 1), DWORD(x),
                 DWORD(y), 0, 0, DWORD(w), DWORD(h), 80, cbBmi, 80 + cbBmi, cbBits, 0, rop, DWORD(cx),
                 DWORD(cy)});
    const auto* hb = reinterpret_cast<const uint8_t*>(&d.header);
    r.insert(r.end(), hb, hb + 40);
    for (const RGBQUAD& q : d.colors)
        r.insert(r.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, 0});
    r.insert(r.end(), d.bits.begin(), d.bits.end());
    return r;
}

// An EMF of `records` between its header and its end record, for a device of w x h pixels
// at 600 dpi whose bounds are the whole device.
inline Bytes Emf(LONG w, LONG h, const std::vector<Bytes>& records, bool withEnd = true)
{
    Bytes e;
    PutWords(e, {1, 108, 0, 0, DWORD(w - 1), DWORD(h - 1), 0, 0, DWORD(w * 2540 / 600), DWORD(h * 2540 / 600),
                 0x464D4520, 0x10000, 0, 0, 0x10, 0, 0, 0, DWORD(w), DWORD(h), DWORD(w * 254 / 6000),
                 DWORD(h * 254 / 6000), 0, 0, 0, DWORD(w * 254 / 6), DWORD(h * 254 / 6)});
    DWORD count = 1;
    for (const Bytes& r : records) {
        e.insert(e.end(), r.begin(), r.end());
        ++count;
    }
    if (withEnd) {
        PutWords(e, {14, 20, 0, 16, 20});
        ++count;
    }
    PutU32(e, 48, DWORD(e.size()));
    PutU32(e, 52, count);
    return e;
}

// A page of w x h pixels, all of it printable.
inline FORMINFO1 WholePage(int16_t w, int16_t h)
{
    FORMINFO1 fi = SampleInfo1();
    fi.wPageWidth = fi.wPrintableWidth = w;
    fi.wPageHeight = fi.wPrintableHeight = h;
    fi.wLeft = fi.wTop = 0;
    return fi;
}

// A form file of the page and the picture (none when emf is empty), with data bytes.
inline Bytes FormWithPicture(const FORMINFO1& info1, const Bytes& emf, const std::string& data = "DATA")
{
    Bytes b = BuildForm("Form", "", data);
    std::memcpy(b.data() + 60, &info1, sizeof info1);
    if (emf.empty())
        return b;
    b.resize(Pad4(DWORD(b.size())), 0);
    PutU32(b, offsetof(FORMHEADER, dwEmfOffset), DWORD(b.size()));
    PutU32(b, offsetof(FORMHEADER, dwEmfLength), DWORD(emf.size()));
    b.insert(b.end(), emf.begin(), emf.end());
    return b;
}

}  // namespace formtest
