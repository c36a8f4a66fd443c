// Text as the printer draws it: downloaded bitmap fonts, and printer-resident (device)
// fonts drawn by FreeType through cairo from the TrueType face that stands for them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "view_paint.h"

namespace hxt::pageview {

// One downloaded glyph: its bits, rows of (width + 7) / 8 bytes, and its cell in wire units.
struct BitmapGlyph {
    int64_t width = 0, height = 0;
    int64_t cellX = 0, cellY = 0;        // the bitmap's top left from the reference point
    int64_t advanceX = 0, advanceY = 0;  // upwards positive
    std::vector<uint8_t> bits;
    bool Bit(int64_t x, int64_t y) const { return (bits[size_t(y * ((width + 7) / 8) + x / 8)] >> (7 - x % 8)) & 1; }
};

// Downloaded glyphs by (font id, character code).
using BitmapFonts = std::map<std::pair<int64_t, int64_t>, BitmapGlyph>;

// The characters of a text run: single bytes, or Shift-JIS lead and trail bytes together.
// Each entry is the character code and the index of its first byte.
std::vector<std::pair<int64_t, size_t>> Characters(const std::string& bytes, bool shiftJis);

// A TrueType face found by fontconfig and opened for cairo.
class DeviceFont {
public:
    ~DeviceFont();
    // False (with the reason) when fontconfig has no face of that family.
    bool Open(const std::string& family, std::string* error);
    // The mask of one character at the reference point (x, y) under the font matrix (cairo's
    // xx, yx, xy, yy: font units of one em, y down, to pixels), and its advance in pixels.
    // False when the character cannot be converted or drawn.
    bool Glyph(uint32_t unicode, const double matrix[4], double x, double y, const Box& within, Mask* mask,
               double* advanceX, double* advanceY);

private:
    struct Impl;
    Impl* impl_ = nullptr;
};

// One character's bytes as Unicode: code page 1252, or Shift-JIS. False when they do not convert.
bool CharToUnicode(const std::string& bytes, bool shiftJis, uint32_t* out);

}  // namespace hxt::pageview
