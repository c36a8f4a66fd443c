// Enhanced metafiles written word by word for tests, each record laid out by hand.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace hxt::test {

using Bytes = std::vector<uint8_t>;

// Each record starts with a type word and a size word. The size is patched by End once the body is
// written, and records counts every record, including the header and the closing one.
struct EmfWriter {
    Bytes b;
    uint32_t records = 0;

    // Writes the value in little-endian byte order.
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    }
    // x goes in the low half and y in the high half, each cut to 16 bits, so negative values keep
    // their two's-complement form.
    void I16x2(int16_t x, int16_t y) { U32(uint16_t(x) | uint32_t(uint16_t(y)) << 16); }
    // Returns the record's offset; the zero written after the type is the size placeholder.
    size_t Start(uint32_t type)
    {
        const size_t at = b.size();
        U32(type);
        U32(0);
        ++records;
        return at;
    }
    void End(size_t at)
    {
        // The size covers the whole record from its type word to the current end.
        const uint32_t size = uint32_t(b.size() - at);
        std::memcpy(&b[at + 4], &size, 4);
    }
    void Rec(uint32_t type, std::initializer_list<uint32_t> words)
    {
        const size_t at = Start(type);
        for (uint32_t w : words)
            U32(w);
        End(at);
    }
    // frame: left, top, right, bottom in hundredths of a millimetre; device: the reference
    // device's size in pixels and in millimetres.
    EmfWriter(std::array<int32_t, 4> frame, std::array<uint32_t, 2> device, std::array<uint32_t, 2> mm,
              uint32_t handles)
    {
        const size_t at = Start(1);
        // Bounds are inclusive pixel coordinates, so they end at size - 1.
        for (uint32_t v : {0u, 0u, device[0] - 1, device[1] - 1})  // bounds
            U32(v);
        for (int32_t v : frame)
            U32(uint32_t(v));
        U32(0x464D4520);  // " EMF"
        U32(0x10000);
        U32(0);  // nBytes, set by Done
        U32(0);  // nRecords
        U32(handles);  // nHandles, sReserved
        for (int i = 0; i < 3; ++i)  // description, palette
            U32(0);
        U32(device[0]), U32(device[1]), U32(mm[0]), U32(mm[1]);
        for (int i = 0; i < 3; ++i)  // pixel format, OpenGL
            U32(0);
        U32(mm[0] * 1000), U32(mm[1] * 1000);  // micrometres
        // The header ends here at 108 bytes: 8 for type and size, 32 for the bounds and frame, 20
        // for the five words from the signature to the handles, 12 for three zeros, 16 for the
        // device and mm sizes, 12 for three more zeros and 8 for the micrometre sizes.
        End(at);
    }
    // The header's byte count sits at offset 48 (8 + 16 + 16 + 4 + 4) and its record count at 52.
    // The closing record is appended before both are taken, and only the returned copy is patched.
    Bytes Done()
    {
        Rec(14, {0, 20, 20});
        Bytes out = b;
        const uint32_t n = uint32_t(out.size());
        std::memcpy(&out[48], &n, 4);
        std::memcpy(&out[52], &records, 4);
        return out;
    }
    void Brush(uint32_t ih, uint32_t color) { Rec(39, {ih, 0, color, 0}); }  // BS_SOLID
    void Select(uint32_t ih) { Rec(37, {ih}); }
    void NullPen() { Select(0x80000008); }
    void Rect(int l, int t, int r, int bt) { Rec(43, {uint32_t(l), uint32_t(t), uint32_t(r), uint32_t(bt)}); }
    void Polygon16(std::initializer_list<std::pair<int16_t, int16_t>> pts)
    {
        const size_t at = Start(86);
        for (int i = 0; i < 4; ++i)
            U32(0);
        U32(uint32_t(pts.size()));
        for (auto [x, y] : pts)
            I16x2(x, y);
        End(at);
    }
    // ExtTextOutW of text at (x, y), the options 0 and no advances.
    void TextW(int x, int y, const std::u16string& text)
    {
        const size_t at = Start(84);
        for (int i = 0; i < 4; ++i)
            U32(0);
        U32(1);  // GM_COMPATIBLE
        U32(0x3F800000), U32(0x3F800000);  // scales 1.0f
        U32(uint32_t(x)), U32(uint32_t(y));
        U32(uint32_t(text.size()));
        // 76 is where the characters begin: 8 for type and size, 16 for the bounds, 4 for the
        // mode, 8 for the scales, 8 for the point, 4 each for the count, offString and options, 16
        // for the rectangle and 4 for offDx.
        U32(76);  // offString
        U32(0);   // options
        for (int i = 0; i < 4; ++i)
            U32(0);
        U32(0);  // offDx
        // Two UTF-16 units go in each word; an odd last unit leaves the high half zero.
        for (size_t i = 0; i < text.size(); i += 2)
            U32(text[i] | (i + 1 < text.size() ? uint32_t(text[i + 1]) << 16 : 0));
        End(at);
    }
    void Font(uint32_t ih, int32_t height, int32_t escapement = 0)
    {
        const size_t at = Start(82);
        U32(ih);
        U32(uint32_t(height));
        U32(0);  // width
        U32(uint32_t(escapement)), U32(uint32_t(escapement));
        U32(700);  // weight
        U32(0), U32(0);
        const char16_t face[] = u"Liberation Sans";
        // The face field is 32 UTF-16 units in 16 words. The 15 characters of the name are copied,
        // and the rest are zero.
        for (int i = 0; i < 32; i += 2)
            U32(uint16_t(i < 15 ? face[i] : 0) | uint32_t(uint16_t(i + 1 < 15 ? face[i + 1] : 0)) << 16);
        End(at);
    }
};

}  // namespace hxt::test
