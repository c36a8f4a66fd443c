// The blits of the 16-bit driver: device bitmaps, whose bits lie behind a 16:16 address,
// become DIB pictures of the form.
#include <cstring>

#include "overlay/container/formcomment.h"
#include "overlay/ovlform/ovlform.h"
#include "overlay/ovlform/recordstate.h"
#include "overlay/raster/formraster.h"
#include "win/kernel.h"
#include "win/wow.h"

namespace {

// A flat pointer to `size` bytes at a 16:16 address of the 16-bit driver; NULL when they
// do not all lie inside the address's segment.
const BYTE* FlatBits(DWORD address, DWORD size)
{
    return static_cast<const BYTE*>(WOWGetVDMPointer(address, size, TRUE));
}

// The device bitmap with its bits translated to a flat pointer; bits stay NULL when the
// address does not reach over the whole bitmap.
FORMDEVBITMAP Widen(const BITMAP16& b16)
{
    FORMDEVBITMAP b{};
    b.type = DWORD(WORD(b16.bmType));
    b.width = b16.bmWidth;
    b.height = b16.bmHeight;
    b.bytesPerRow = DWORD(WORD(b16.bmWidthBytes));
    b.planes = b16.bmPlanes;
    b.bitsPerPixel = b16.bmBitsPixel;
    if (b.width <= 0 || b.height <= 0 || b.planes == 0 || b.bytesPerRow == 0)
        return b;
    ULONGLONG span = DeviceBitmapRowOffset(b, b.height - 1, b.planes - 1) + b.bytesPerRow;
    if (span > 0x7FFFFFFF)
        return b;
    b.bits = FlatBits(b16.bmBits, DWORD(span));
    b.bitsSize = b.bits ? DWORD(span) : 0;
    return b;
}

// The source bitmap's picture; a bitmap of a kind that is not converted records none, nor
// does one whose bits cannot be reached or converted for want of memory: that picture is
// dropped, the rest of the form stays.
void DevicePicture(OVLFORM* f, const EMFBLIT& blit, const BITMAP16* source, const DRAWMODE16* drawMode)
{
    BITMAP16 b16;
    std::memcpy(&b16, source, sizeof b16);
    FORMDEVBITMAP b = Widen(b16);
    DWORD size = DeviceBitmapDibSize(b);
    if (!size)
        return;
    auto* dib = b.bits ? static_cast<BYTE*>(GlobalAlloc(GPTR, size)) : nullptr;
    if (!dib)
        return;
    FORMDRAWCOLORS colors{};
    if (drawMode) {
        DRAWMODE16 d;
        std::memcpy(&d, drawMode, sizeof d);
        colors = {d.textColor, d.bkColor};
    }
    if (DeviceBitmapToDib(b, drawMode ? &colors : nullptr, dib, size)) {
        BITMAPINFOHEADER h;
        std::memcpy(&h, dib, sizeof h);
        RecordPicture(f, blit, dib, dib + EmfDibInfoSize(h));
    }
    GlobalFree(dib);
}

}  // namespace

extern "C" {

LONG WINAPI Form_BitBlt(HFORM h, LONG destX, LONG destY, const BITMAP16* sourceBitmap, LONG sourceX, LONG sourceY,
                        LONG width, LONG height, DWORD rop, const BRUSH16* brush, const DRAWMODE16* drawMode)
{
    OVLFORM* f = RecordingForm(h);
    if (!f)
        return 0;
    if (!sourceBitmap) {
        RecordRectangle(f, {destX, destY, destX + width, destY + height}, brush, drawMode, nullptr);
        return 1;
    }
    EmrFormComment(&f->emf, FORMCOMMENT_BITBLT);
    BrushComment(f, brush);
    DrawModeComment(f, drawMode);
    DrawModeState(f, drawMode);
    EmrValue(&f->emf, EMR_SETSTRETCHBLTMODE, HALFTONE);
    ClipReset(f);
    BrushState(f, brush, drawMode);
    DevicePicture(f, {destX, destY, width, height, sourceX, sourceY, width, height, rop}, sourceBitmap, drawMode);
    EmrFormComment(&f->emf, FORMCOMMENT_END);
    return 1;
}

LONG WINAPI Form_StretchBlt(HFORM h, LONG destX, LONG destY, LONG destWidth, LONG destHeight,
                            const BITMAP16* sourceBitmap, LONG sourceX, LONG sourceY, LONG sourceWidth,
                            LONG sourceHeight, DWORD rop, const BRUSH16* brush, const DRAWMODE16* drawMode,
                            const RECT16* clipRect)
{
    OVLFORM* f = RecordingForm(h);
    if (!f)
        return 0;
    if (!sourceBitmap) {
        RecordRectangle(f, {destX, destY, destX + destWidth, destY + destHeight}, brush, drawMode, nullptr);
        return 1;
    }
    EmrFormComment(&f->emf, FORMCOMMENT_STRETCHBLT);
    BrushComment(f, brush);
    DrawModeComment(f, drawMode);
    ClipState(f, clipRect);
    DrawModeState(f, drawMode);
    EmrValue(&f->emf, EMR_SETSTRETCHBLTMODE, HALFTONE);
    BrushState(f, brush, drawMode);
    EMFBLIT blit{destX, destY, destWidth, destHeight, sourceX, sourceY, sourceWidth, sourceHeight, rop};
    DevicePicture(f, blit, sourceBitmap, drawMode);
    EmrFormComment(&f->emf, FORMCOMMENT_END);
    return 1;
}

}  // extern "C"
