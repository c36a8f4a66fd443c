// Pieces of the EMF records that both form modules write: private comments, clip
// records and the fixed part of STRETCHDIBITS with the sizes of its picture.
#pragma once

#include "overlay/container/formfile.h"
#include "win/gdi.h"
#include "win/types.h"

// rclBounds of a record whose bounds are not given.
constexpr RECTL kEmfNoBounds = {0, 0, -1, -1};
// Largest record either module builds.
constexpr ULONGLONG kEmfMaxRecord = 0x7FFFFFF0;

// GDICOMMENT of cbData bytes: nSize = cbData + overhead rounded up to 4 (overhead 13 in
// ovlform, 16 in ovlformk), cbData, the data, zeros to nSize.
constexpr DWORD EmfCommentSize(DWORD cbData, DWORD overhead) { return Pad4(cbData + overhead); }
// Writes the comment into out (EmfCommentSize bytes); returns its nSize.
DWORD EmfBuildComment(BYTE* out, const void* data, DWORD cbData, DWORD overhead);

// EXTSELECTCLIPRGN in copy mode: region size, mode 5, the region, four zero bytes. Without a
// region (regionSize 0) the record resets clipping.
constexpr DWORD EmfClipSize(DWORD regionSize) { return regionSize + 20; }
void EmfBuildClip(BYTE* out, const void* region, DWORD regionSize);

// A picture's placement: destination and source rectangles and the raster operation.
struct EMFBLIT {
    LONG destX, destY, destWidth, destHeight;
    LONG sourceX, sourceY, sourceWidth, sourceHeight;
    DWORD rop;
};

// The 80-byte fixed part of STRETCHDIBITS whose bitmap information (cbBmi bytes) and bits
// (cbBits bytes) follow it.
EMRSTRETCHDIBITS EmfStretchDIBitsHead(const EMFBLIT& blit, DWORD cbBmi, DWORD cbBits);

// Bytes of a DIB's header and colour table: biSize + 4 × 2^bitcount, no table for 16, 24 and
// 32 bits. 0 when the header is not usable (biSize below 40 or above 124, bit count above 8 other than 16, 24, 32).
DWORD EmfDibInfoSize(const BITMAPINFOHEADER& header);
// Bytes of a DIB's bits: biSizeImage when compressed, else padded rows × height. 0 when the
// header is not usable or the picture exceeds the largest record.
DWORD EmfDibBitsSize(const BITMAPINFOHEADER& header);

// Widens bounds (smallest x and y, largest x and y) to hold the point.
inline void EmfGrowBounds(RECTL& r, LONG x, LONG y)
{
    if (x < r.left)
        r.left = x;
    if (y < r.top)
        r.top = y;
    if (x > r.right)
        r.right = x;
    if (y > r.bottom)
        r.bottom = y;
}
