/*
 * Builds the expected output of a raster job without the driver. A page is played by the engine
 * onto a white 24-bit top-down bitmap, turned for the paper, optionally zoomed slot by slot, and
 * then passed slot by slot through the colour library's execution and halftone entry points.
 * Convert reuses one record for every slot and resets its width, line count and origin each time,
 * so Init must already have run on that record.
 */
#include "reference.h"

#include <algorithm>
#include <cstring>

namespace gh = hxt::gdihost;

namespace rasterref {

namespace {

// Three bytes per pixel, rounded up to a multiple of 4: a width of 2268 gives 6804.
size_t RowBytes(LONG w) { return (size_t(w) * 3 + 3) & ~size_t(3); }
// One bit per pixel, padded to whole 32-bit words: 2268 pixels take 71 words, or 284 bytes.
size_t PlaneLine(LONG w) { return (size_t(w) + 31) / 32 * 4; }

// Destination pixel j of d spread over s source pixels: nearest neighbour with the first
// pixel on the first pixel.
LONG Nearest(LONG j, LONG s, LONG d) { return LONG((2 * int64_t(j) * (s - 1) + d) / (2 * int64_t(d))); }

}  // namespace

Rgb WhiteRgb(LONG width, LONG height)
{
    Rgb r;
    r.width = width, r.height = height, r.stride = RowBytes(width);
    // Filling with 0xFF makes every pixel white, so whatever the page leaves undrawn stays paper.
    r.bits.assign(r.stride * size_t(height), 0xFF);
    return r;
}

Rgb DrawPage(const gh::Page& page)
{
    Rgb r = WhiteRgb(page.size.cx, page.size.cy);
    // The bitmap wraps r.bits directly, so the engine draws straight into r.
    HBITMAP bitmap = EngCreateBitmap(page.size, LONG(r.stride), BMF_24BPP, BMF_TOPDOWN, r.bits.data());
    SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
    gh::PlayPage(page, so, {0, 0});
    EngUnlockSurface(so);
    EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
    return r;
}

Rgb Turn(const Rgb& page, LONG rotation)
{
    const bool sideways = rotation == 90 || rotation == 270;
    const LONG pw = page.width, ph = page.height;
    Rgb out = WhiteRgb(sideways ? ph : pw, sideways ? pw : ph);
    for (LONG y = 0; y < out.height; ++y)
        for (LONG x = 0; x < out.width; ++x) {
            LONG sx = x, sy = y;
            switch (rotation) {
            // At 90 degrees, output row y reads source column pw - 1 - y, so output pixel (0, 0)
            // takes the source's top-right pixel.
            case 90: sx = pw - 1 - y, sy = x; break;
            case 180: sx = pw - 1 - x, sy = ph - 1 - y; break;
            case 270: sx = y, sy = ph - 1 - x; break;
            default: break;
            }
            std::memcpy(out.Pixel(x, y), page.Pixel(sx, sy), 3);
        }
    return out;
}

Rgb Zoom(const Rgb& paper, LONG num, LONG den, LONG slot)
{
    Rgb out = WhiteRgb(paper.width, paper.height);
    // Chunk edges are zoomed from absolute rows, so chunks tile without gaps: at 50%, the rows
    // 457..914 land at 228, 229 rows high.
    auto z = [&](LONG v) { return LONG(int64_t(v) * num / den); };
    const LONG w = paper.width, dw = z(w);
    for (LONG top = 0; top < paper.height; top += slot) {
        const LONG bottom = std::min(top + slot, paper.height);
        const LONG dTop = z(top), dh = z(bottom) - dTop;
        // When zooming up, rows that would fall past the page are dropped, and anything beyond dw
        // or the zoomed height stays white.
        for (LONG j = 0; j < dh && dTop + j < out.height; ++j) {
            const LONG sy = top + Nearest(j, bottom - top, dh);
            for (LONG x = 0; x < std::min(dw, w); ++x)
                std::memcpy(out.Pixel(x, dTop + j), paper.Pixel(Nearest(x, w, dw), sy), 3);
        }
    }
    return out;
}

bool Library::Load()
{
    std::u16string path = gh::kDefaultDriverPath;
    // The colour library is looked for in the driver's own directory.
    path = path.substr(0, path.rfind(u'\\') + 1) + u"vayo3k.DLL";
    image = EngLoadImage(path.data());
    if (!image)
        return false;
    auto find = [&](const char* name) { return EngFindImageProcAddress(image, const_cast<LPSTR>(name)); };
    init = reinterpret_cast<decltype(init)>(find("Vayo3Init"));
    execution = reinterpret_cast<decltype(execution)>(find("Vayo3Execution"));
    halftone = reinterpret_cast<decltype(halftone)>(find("Vayo3Halftone"));
    close = reinterpret_cast<decltype(close)>(find("Vayo3Close"));
    return init && execution && halftone && close;
}

void Library::Unload()
{
    if (image)
        EngUnloadImage(image);
    image = nullptr;
}

std::vector<std::vector<BYTE>> Convert(const Library& lib, tagCMMInfo& record, const Rgb& paper, LONG slot)
{
    // Mono gives one plane, and otherwise dwColors picks six or four.
    const size_t planes = record.wMono == 1 ? 1 : record.dwColors ? 6 : 4;
    const size_t line = PlaneLine(paper.width);
    std::vector<std::vector<BYTE>> out(planes, std::vector<BYTE>(line * size_t(paper.height)));
    std::vector<BYTE> rows, work, bits;
    for (LONG top = 0; top < paper.height; top += slot) {
        const LONG lines = std::min(slot, paper.height - top);
        rows.assign(paper.bits.begin() + ptrdiff_t(size_t(top) * paper.stride),
                    paper.bits.begin() + ptrdiff_t(size_t(top + lines) * paper.stride));
        // The intermediate is one WORD per pixel per plane, with each row padded to 4 bytes.
        work.assign(planes * ((size_t(paper.width) * 2 + 3) & ~size_t(3)) * size_t(lines), 0);
        bits.assign(planes * line * size_t(lines), 0);
        record.wWidth = WORD(paper.width), record.wLines = WORD(lines), record.wYOrigin = WORD(top);
        record.wInAlign = record.wOutAlign = 4;
        lib.execution(rows.data(), reinterpret_cast<WORD*>(work.data()), &record);
        lib.halftone(reinterpret_cast<WORD*>(work.data()), bits.data(), &record);
        // Bits hold plane after plane for this slot, and each plane is copied into its rows of the
        // whole page.
        for (size_t p = 0; p < planes; ++p)
            std::memcpy(out[p].data() + size_t(top) * line, bits.data() + p * line * size_t(lines), line * size_t(lines));
    }
    return out;
}

}  // namespace rasterref
