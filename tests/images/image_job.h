// Bitmaps printed through the driver image in vector mode and read back from the job: the
// device modes for each page rotation, and the pixels each image command must carry.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/devmode.h"
#include "eng_draw_control.h"
#include "image_decode.h"
#include "jobreader.h"
#include "driver_fixture.h"
#include "spool_control.h"
#include "win/gdihost.h"
#include "win/spool.h"

namespace imagejob {

namespace gh = hxt::gdihost;
namespace jr = hxt::jobreader;
namespace id = hxt::imagedecode;

// The card of the built-in paper table.
constexpr SHORT kCard = 43;

// Orientation and 180-degree turn of the device mode for each page rotation.
struct Turn {
    LONG rotation;
    SHORT orientation;
    WORD rotate180;
};
constexpr Turn kTurns[] = {{0, 1, 1}, {90, 2, 1}, {180, 1, 2}, {270, 2, 2}};

inline DRIVERDEVMODE VectorDevmode(const Turn& turn, bool colour, int jpegQuality)
{
    DRIVERDEVMODE dm;
    SetBaseDevMode(&dm, u"HXT");
    dm.dmPublic.dmFields |= DM_PAPERSIZE | DM_COLOR | DM_ORIENTATION;
    dm.dmPublic.dmPaperSize = kCard;
    dm.dmPublic.dmColor = colour ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
    dm.dmPublic.dmOrientation = turn.orientation;
    dm.main.rotate180 = turn.rotate180;
    dm.palette.binaryHxl = 1;
    dm.palette.palette.jpegOn = jpegQuality > 0 ? 2 : 1;
    dm.palette.palette.jpegQuality = WORD(jpegQuality > 0 ? jpegQuality : 0);
    return dm;
}

// Colour of a page bitmap's pixel as the printer should paint it, 0x00RRGGBB.
inline uint32_t ExpectedColour(const gh::PageBitmap& b, LONG x, LONG y)
{
    const ULONG v = gh::GetPixel(b, x, y);
    auto rgb = [](ULONG c) { return (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF); };
    switch (b.format) {
    case BMF_16BPP: return rgb(hxt::eng::ColorOfIndex(hxt::eng::Bitfields555(), v));
    case BMF_24BPP:
    case BMF_32BPP: return v & 0xFFFFFF;
    default: break;
    }
    if (b.palette.empty())
        return v ? 0xFFFFFF : 0;
    return rgb(b.palette.at(v));
}

// Source pixel (relative to the copied part) of output pixel (j, k) of a w x h image.
inline POINTL SourceOf(LONG rotation, LONG w, LONG h, LONG j, LONG k)
{
    switch (rotation) {
    case 90: return {w - 1 - k, j};
    case 180: return {w - 1 - j, h - 1 - k};
    case 270: return {k, h - 1 - j};
    default: return {j, k};
    }
}

// A page rectangle in the turned image's own coordinates: origin at the turned target's top
// left, as the printer's device pixels run.
inline RECTL Relative(const RECTL& r, const RECTL& t, LONG rotation)
{
    switch (rotation) {
    case 90: return {r.top - t.top, t.right - r.right, r.bottom - t.top, t.right - r.left};
    case 180: return {t.right - r.right, t.bottom - r.bottom, t.right - r.left, t.bottom - r.top};
    case 270: return {t.bottom - r.bottom, r.left - t.left, t.bottom - r.top, r.right - t.left};
    default: return {r.left - t.left, r.top - t.top, r.right - t.left, r.bottom - t.top};
    }
}

// A bitmap of random pixels; indexed formats get a palette of distinct colours (none for
// `plainOneBit` 1-bit bitmaps: black and white).
inline gh::PageBitmap RandomBitmap(ULONG format, LONG w, LONG h, unsigned seed, bool topDown = true,
                                   bool plainOneBit = false)
{
    std::mt19937 rng(seed);
    std::vector<gh::COLORREF> palette;
    const LONG bits = format == BMF_1BPP ? 1 : format == BMF_4BPP ? 4 : format == BMF_8BPP ? 8 : 0;
    if (bits && !(bits == 1 && plainOneBit))
        for (LONG i = 0; i < (1 << bits); ++i) palette.push_back(gh::COLORREF(rng() & 0xFFFFFF));
    gh::PageBitmap b = gh::MakeBitmap(format, w, h, palette);
    b.topDown = topDown;
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            ULONG v = ULONG(rng());
            if (bits) v &= (1u << bits) - 1;
            else if (format == BMF_16BPP) v &= 0x7FFF;
            else v &= 0xFFFFFF;
            gh::SetPixel(b, x, y, v);
        }
    return b;
}

class ImageJobs : public hxt::test::DriverTest {
protected:
    // Prints one page of the given operations, the device's whole page, and reads the job back.
    jr::Job PrintPage(const DRIVERDEVMODE& dm, const std::vector<gh::PageOp>& ops, SIZEL* pageSize = nullptr)
    {
        const Printed r = Print(dm, 1, [&](const gh::Device& d, size_t) {
            gh::Page page{{LONG(d.caps.ulHorzRes), LONG(d.caps.ulVertRes)}, ops};
            if (pageSize) *pageSize = page.size;
            return page;
        });
        EXPECT_TRUE(r.pages);
        EXPECT_TRUE(r.ended);
        if (r.job.bytes.empty()) return {};
        return jr::ReadJob(r.job.bytes);
    }
    static std::vector<id::Image> Images(const jr::Job& job)
    {
        std::vector<id::Image> images;
        std::string error;
        EXPECT_TRUE(id::ReadImages(job, &images, &error)) << error;
        return images;
    }
};

}  // namespace imagejob
