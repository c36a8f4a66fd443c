/*
 * Builds EMF records in buffers the caller supplies: GDI comments, clip-region selections and the
 * fixed part of a StretchDIBits record, plus size checks on DIB headers. Callers size `out` with
 * EmfCommentSize or EmfClipSize, the same sizes these builders zero and fill.
 */
#include "overlay/emf/emfrecord.h"

#include <cstring>

#include "overlay/raster/formraster.h"

DWORD EmfBuildComment(BYTE* out, const void* data, DWORD cbData, DWORD overhead)
{
    DWORD size = EmfCommentSize(cbData, overhead);
    // The whole record is zeroed first, so any padding after the data reads as zero.
    std::memset(out, 0, size);
    EMRGDICOMMENT c{};
    c.emr.iType = EMR_GDICOMMENT;
    c.emr.nSize = size;
    c.cbData = cbData;
    // Only the fixed part before Data is copied from the struct, because Data is the
    // variable-length tail.
    std::memcpy(out, &c, offsetof(EMRGDICOMMENT, Data));
    if (cbData)
        std::memcpy(out + offsetof(EMRGDICOMMENT, Data), data, cbData);
    return size;
}

void EmfBuildClip(BYTE* out, const void* region, DWORD regionSize)
{
    DWORD size = EmfClipSize(regionSize);
    std::memset(out, 0, size);
    EMREXTSELECTCLIPRGN head{{EMR_EXTSELECTCLIPRGN, size}, regionSize, RGN_COPY, {}};
    std::memcpy(out, &head, offsetof(EMREXTSELECTCLIPRGN, RgnData));
    if (regionSize)
        std::memcpy(out + offsetof(EMREXTSELECTCLIPRGN, RgnData), region, regionSize);
}

EMRSTRETCHDIBITS EmfStretchDIBitsHead(const EMFBLIT& b, DWORD cbBmi, DWORD cbBits)
{
    EMRSTRETCHDIBITS r{};
    r.emr.iType = EMR_STRETCHDIBITS;
    r.emr.nSize = DWORD(sizeof r) + cbBmi + cbBits;
    r.rclBounds = kEmfNoBounds;
    r.xDest = b.destX;
    r.yDest = b.destY;
    r.xSrc = b.sourceX;
    r.ySrc = b.sourceY;
    r.cxSrc = b.sourceWidth;
    r.cySrc = b.sourceHeight;
    r.offBmiSrc = sizeof r;
    r.cbBmiSrc = cbBmi;
    // The bitmap info follows the fixed record directly, and the bits follow the info; with cbBmi
    // 40, the bits start at sizeof r + 40.
    r.offBitsSrc = DWORD(sizeof r) + cbBmi;
    r.cbBitsSrc = cbBits;
    r.iUsageSrc = DIB_RGB_COLORS;
    r.dwRop = b.rop;
    r.cxDest = b.destWidth;
    r.cyDest = b.destHeight;
    return r;
}

DWORD EmfDibInfoSize(const BITMAPINFOHEADER& h)
{
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 124)
        return 0;
    if (h.biBitCount == 16 || h.biBitCount == 24 || h.biBitCount == 32)
        return h.biSize;
    // Only 8 bits or fewer get a colour table, counted as 4 bytes for each of 2^biBitCount
    // entries; 8 bits with a 40-byte header gives 1064. Any other bit count gives 0.
    return h.biBitCount <= 8 ? h.biSize + (4u << h.biBitCount) : 0;
}

DWORD EmfDibBitsSize(const BITMAPINFOHEADER& h)
{
    if (!EmfDibInfoSize(h))
        return 0;
    ULONGLONG size = h.biSizeImage;
    if (h.biCompression == BI_RGB) {
        // For BI_RGB the size comes from the width, the row bytes and the height instead of
        // biSizeImage. INT32_MIN is refused because its negation does not fit; other compressions
        // use biSizeImage.
        if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
            return 0;
        ULONGLONG rows = ULONGLONG(h.biHeight < 0 ? -LONGLONG(h.biHeight) : h.biHeight);
        size = ULONGLONG(DibRowBytes(h.biWidth, h.biBitCount)) * rows;
    }
    // A size above kEmfMaxRecord returns 0, the same as an invalid header.
    return size > kEmfMaxRecord ? 0 : DWORD(size);
}
