// Image command headers.
#include <cstdint>

#include "render/hxl/emit.h"

using namespace hxlw;

namespace {

// op, name: the command; bits: bits per pixel of a source row; mid: the byte operand after
// the size; comps: the trailing components operand (0: none).
BOOL ImageHeader(PDEV* pdev, BYTE op, const char* format, LONG width, LONG height, LONG mid, LONG rowBits,
                 LONG destWidth, LONG destHeight, LONG comps)
{
    // Once the stream has failed nothing is written.
    if (pdev->flags & PDEVF_FAILED)
        return FALSE;
    POINTL size{width, height}, dest{destWidth, destHeight};
    // Both the source size and the destination size are exchanged on a 90 or 270 page. Only the
    // destination is then zoomed.
    HXL_ConvertPoint(pdev, &size);
    HXL_ConvertPoint(pdev, &dest);
    dest = {HXL_Zoom(pdev, dest.x), HXL_Zoom(pdev, dest.y)};
    // This is the row length of the turned source; for example, 100 pixels at 24 bits give 300
    // bytes. It must fit in one data chunk.
    int64_t rowBytes = (int64_t(size.x) * rowBits + 7) / 8;
    if (size.x < 0 || size.y < 0 || rowBits <= 0 || rowBytes > int64_t(hxl::kMaxChunk))
        return FALSE;
    Out out(pdev, nullptr);
    if (Binary(pdev)) {
        // One long-form decision covers all four size operands, so they share one width.
        bool lf = LongForm(pdev, {size.x, size.y, dest.x, dest.y});
        Command c;
        c.Byte(OpFor(op, lf));
        c.Coord(size.x, lf);
        c.Coord(size.y, lf);
        c.Byte(mid);
        c.Coord(dest.x, lf);
        c.Coord(dest.y, lf);
        if (comps)
            c.Byte(comps);
        out.Put(c);
    } else {
        // The text form always receives comps. Formats with five specifiers leave it unused.
        out.Format(format, size.x, size.y, mid, dest.x, dest.y, comps);
    }
    return out.Result();
}

}  // namespace

BOOL HXL_image(PDEV* pdev, LONG width, LONG height, LONG bits, LONG destWidth, LONG destHeight)
{
    return ImageHeader(pdev, hxl::kImage, "image(%d %d %d %d %d [", width, height, bits, bits, destWidth, destHeight,
                       0);
}

BOOL HXL_imagemask(PDEV* pdev, LONG width, LONG height, LONG polarity, LONG destWidth, LONG destHeight)
{
    // A mask row is 1 bit per pixel, and the polarity travels as the byte operand after the size.
    return ImageHeader(pdev, hxl::kImageMask, "imagemask(%d %d %d %d %d [", width, height, polarity, 1, destWidth,
                       destHeight, 0);
}

BOOL HXL_paletteimage(PDEV* pdev, LONG width, LONG height, LONG bits, LONG destWidth, LONG destHeight)
{
    return ImageHeader(pdev, hxl::kPaletteImage, "paletteimage(%d %d %d %d %d [", width, height, bits, bits,
                       destWidth, destHeight, 0);
}

BOOL HXL_colorimage(PDEV* pdev, LONG width, LONG height, LONG bits, LONG destWidth, LONG destHeight, LONG components)
{
    // Components must be positive. Row bits are bits times components, so 8 x 3 = 24.
    if (components <= 0)
        return FALSE;
    return ImageHeader(pdev, hxl::kColorImage, "colorimage(%d %d %d %d %d %d [", width, height, bits,
                       bits * components, destWidth, destHeight, components);
}
