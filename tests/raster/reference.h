// The pages of a raster job made without the driver: drawn by the engine onto a bitmap of
// the page, turned for the paper, zoomed, and converted by the colour library slot by slot.
#pragma once

#include <cstdint>
#include <vector>

#include "common/cmminfo.h"
#include "win/gdihost.h"

namespace rasterref {

// 24-bit pixels, red first, lines padded to 4 bytes.
struct Rgb {
    LONG width = 0, height = 0;
    size_t stride = 0;
    std::vector<BYTE> bits;
    BYTE* Pixel(LONG x, LONG y) { return bits.data() + size_t(y) * stride + size_t(x) * 3; }
    const BYTE* Pixel(LONG x, LONG y) const { return bits.data() + size_t(y) * stride + size_t(x) * 3; }
};
Rgb WhiteRgb(LONG width, LONG height);

// The page played by the engine alone.
Rgb DrawPage(const hxt::gdihost::Page& page);
// Turned by 90, 180 or 270 degrees as the paper carries it.
Rgb Turn(const Rgb& page, LONG rotation);
// Zoomed by num / den, chunk by chunk of `slot` rows, into a page of the same size.
Rgb Zoom(const Rgb& paper, LONG num, LONG den, LONG slot);

// The colour library image the driver loads, called directly.
struct Library {
    HANDLE image = nullptr;
    LONG (*init)(tagCMMInfo*) = nullptr;
    LONG (*execution)(BYTE*, WORD*, tagCMMInfo*) = nullptr;
    LONG (*halftone)(WORD*, BYTE*, tagCMMInfo*) = nullptr;
    LONG (*close)(tagCMMInfo*) = nullptr;
    bool Load();
    void Unload();
};

// Bit planes of a whole paper page in ink order, converted in slots of `slot` rows through
// one record (Init already called): lines of (width + 31) / 32 x 4 bytes.
std::vector<std::vector<BYTE>> Convert(const Library& lib, tagCMMInfo& record, const Rgb& paper, LONG slot);

}  // namespace rasterref
