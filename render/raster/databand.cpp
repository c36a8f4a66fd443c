// Data bands: planes compressed into the work buffer and written behind startdataband as
// one writedata payload (plane count, lengths, planes padded to 4 bytes), a mask block
// ahead of them for masked forms, and empty bands for slots without data.
#include <algorithm>
#include <cstring>

#include "render/codec/rle.h"
#include "render/form/formclient.h"
#include "render/hxl/hxl.h"
#include "render/output/stream.h"
#include "render/raster/bandpath.h"
#include "render/raster/raster.h"

namespace {

constexpr BYTE kPad = 0x80;
constexpr DWORD kAllZero = 0x80000000;
constexpr size_t kMaxPlanes = 6;
constexpr size_t kMaskSlot = 6;

// Order of the planes in the payload: magenta, cyan, yellow, black, light magenta, light cyan.
constexpr size_t kPlaneOrder[kMaxPlanes] = {1, 0, 2, 3, 5, 4};

// Compression slot of one plane: room for the worst case of PackBits and its padding.
size_t SlotBytes(size_t planeBytes) { return (planeBytes + planeBytes / 128 + 1 + 3) & ~size_t(3); }

// PackBits of one plane into `out`, padded with 0x80 to 4 bytes; the padded length, or
// kAllZero for a plane without a dot.
DWORD Compress(const BYTE* plane, size_t bytes, BYTE* out)
{
    BOOL zero = TRUE;
    DWORD n = prn_pcl_rev_tiff(plane, DWORD(bytes), out, &zero);
    if (zero)
        return kAllZero;
    while (n & 3)
        out[n++] = kPad;
    return n;
}

DWORD DataBytes(DWORD length) { return length == kAllZero ? 0 : length; }

// One writedata block: header, then each part's data.
bool WriteBlock(PDEV* pdev, const BYTE* header, size_t headerBytes, const BYTE* const* data, const DWORD* lengths,
                size_t count)
{
    DWORD total = DWORD(headerBytes);
    for (size_t i = 0; i < count; ++i)
        total += DataBytes(lengths[i]);
    if (!HXL_writedata(pdev, total) || !pswrite(pdev, header, headerBytes))
        return false;
    for (size_t i = 0; i < count; ++i)
        if (DataBytes(lengths[i]) && !pswrite(pdev, data[i], lengths[i]))
            return false;
    return HXL_imageend(pdev) != 0;
}

bool StartBand(BANDPATH& bp, LONG y, LONG lines)
{
    PDEV* pdev = bp.pdev;
    if (pdev->bandCount > kMaxBandNumber)
        return FailBandPath(bp, ERROR_NOT_SUPPORTED);
    const LONG band = pdev->bandCount++;
    return HXL_startdataband(pdev, band, bp.pageTop + y, lines, nullptr) != 0;
}

bool WriteEmptyBand(BANDPATH& bp, LONG slot)
{
    const LONG top = (slot - 1) * bp.slotHeight;
    return StartBand(bp, top, std::min(bp.slotHeight, bp.pageHeight - top)) &&
           HXL_endband(bp.pdev, nullptr) != 0;
}

// Records the piece's non-white box into the form, in slices the spare buffer holds.
void RecordPreview(BANDPATH& bp, LONG y, LONG lines, const BYTE* rgb, LONG stride)
{
    const size_t rowBytes = RasterRowBytes(bp.width);
    const LONG slice = rowBytes ? LONG(std::min<size_t>(bp.spareBytes / rowBytes, size_t(lines))) : 0;
    for (LONG l0 = 0; slice > 0 && l0 < lines; l0 += slice) {
        const LONG n = std::min(slice, lines - l0);
        RECTL box;
        if (!MakePreviewBitmap(bp.pdev, bp.spare, &box, rgb + ptrdiff_t(l0) * stride, bp.width, n, stride))
            continue;
        const LONG top = y + l0;  // relative to the page's top-left corner
        box = {box.left, box.top + top, box.right, box.bottom + top};
        AddBitmapOverlay(bp.pdev->form, &box, bp.spare);
    }
}

}  // namespace

bool FailBandPath(BANDPATH& bp, ULONG error)
{
    bp.pdev->flags |= PDEVF_FAILED;
    EngSetLastError(error);
    return false;
}

bool WriteEmptyBandsBefore(BANDPATH& bp, LONG slot)
{
    while (bp.pdev->bandCount < slot && bp.pdev->bandCount <= bp.lastSlot)
        if (!WriteEmptyBand(bp, bp.pdev->bandCount))
            return false;
    return true;
}

bool WriteDataBand(BANDPATH& bp, LONG y, LONG lines, const BYTE* planes, const BYTE* mask)
{
    PDEV* pdev = bp.pdev;
    const size_t count = std::min<size_t>(size_t(bp.planes), kMaxPlanes);
    const size_t planeBytes = PlaneLineBytes(bp.width) * size_t(lines), slot = SlotBytes(planeBytes);
    DWORD lengths[kMaxPlanes];
    const BYTE* data[kMaxPlanes];
    bool blank = true;
    for (size_t i = 0; i < count; ++i) {
        const size_t k = count == 1 ? 0 : kPlaneOrder[i];
        data[i] = bp.work + k * slot;
        lengths[i] = Compress(planes + k * planeBytes, planeBytes, bp.work + k * slot);
        blank = blank && lengths[i] == kAllZero;
    }

    if (!WriteEmptyBandsBefore(bp, y / bp.slotHeight + 1) || !StartBand(bp, y, lines))
        return false;
    if (!blank) {
        if (mask) {
            BYTE* out = bp.work + kMaskSlot * slot;
            const DWORD length = Compress(mask, planeBytes, out);
            BYTE header[8] = {1, 1, 1, 0};
            PutBE32(header + 4, length);
            const BYTE* maskData = out;
            if (!WriteBlock(pdev, header, sizeof header, &maskData, &length, 1))
                return false;
        }
        BYTE header[4 + 4 * kMaxPlanes] = {BYTE(count), 1, 0, 0};
        for (size_t i = 0; i < count; ++i)
            PutBE32(header + 4 + 4 * i, lengths[i]);
        if (!WriteBlock(pdev, header, 4 + 4 * count, data, lengths, count))
            return false;
    }
    return HXL_endband(pdev, nullptr) != 0;
}

bool SendPiece(BANDPATH& bp, LONG y, LONG lines, BYTE* rgb, LONG stride)
{
    const LONG limit = PieceLineLimit(bp, lines, stride);
    if (limit <= 0)
        return FailBandPath(bp, ERROR_NOT_ENOUGH_MEMORY);
    for (LONG l0 = 0; l0 < lines; l0 += limit) {
        const LONG n = std::min(limit, lines - l0);
        BYTE* rows = rgb + ptrdiff_t(l0) * stride;
        if (bp.preview)
            RecordPreview(bp, y + l0, n, rows, stride);
        if (bp.mask)
            MakeMaskData(bp.pdev, bp.spare, rows, bp.width, n, stride);
        const BYTE* planes = ConvertPiece(bp, rows, stride, n, y + l0);
        if (!planes)
            return FailBandPath(bp, ERROR_NOT_ENOUGH_MEMORY);
        if (!WriteDataBand(bp, y + l0, n, planes, bp.mask ? bp.spare : nullptr))
            return false;
    }
    return true;
}
