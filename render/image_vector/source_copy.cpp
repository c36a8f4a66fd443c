// One source image as one HXL image command: the rows visible in the current band, the
// compression choice (JPEG, run-length after a trial, none) and the rows through the filter.
#include <algorithm>
#include <cstdint>

#include "render/codec/dct.h"
#include "render/codec/rle.h"
#include "render/hxl/hxl.h"
#include "render/image_vector/image.h"

namespace {

constexpr DWORD kJpegPiece = 4096;
constexpr LONG kTrialStep = 10;

bool ColorJob(const PDEV* pdev) { return pdev->devmode.dmPublic.dmColor == DMCOLOR_COLOR; }

// Output rows first .. first + count - 1 lie in the current band; the others are sent as
// zero rows.
struct VISIBLEROWS {
    LONG first;
    LONG count;
};

// The target and the band in page coordinates after the page's turn; the target's rows
// divided among the image's n output rows.
VISIBLEROWS VisibleRows(const PDEV* pdev, const RECTL& target, LONG n)
{
    RECTL t = target, band = pdev->bandRect;
    // The band's drawing origin, as the engine has it.
    OffsetRectl(&t, std::max<LONG>(pdev->bandOrigin.x, 0), std::max<LONG>(pdev->bandOrigin.y, 0));
    HXL_RotateRectForBanding(pdev, &t);
    HXL_RotateRectForBanding(pdev, &band);
    RECTL v;
    const int64_t height = int64_t(t.bottom) - t.top;
    if (height <= 0 || !IntersectRectl(&v, &t, &band))
        return {0, 0};
    const int64_t f = (int64_t(v.top) - t.top) * n / height;
    const int64_t g = (int64_t(v.bottom) - t.top) * n / height;
    const int64_t k = std::min<int64_t>(g - f + (g < n ? 1 : 0), n - f);
    return {LONG(f), LONG(std::max<int64_t>(k, 0))};
}

// Fetches rows for the JPEG coder; its device argument is the image source.
BOOL DctFetch(void* context, BYTE* dst, DWORD row, DWORD width, const BYTE*, void*, DWORD, DWORD, LONG)
{
    const auto* src = static_cast<const IMAGESOURCE*>(context);
    const SIZEL rows = ImageRowGeometry(src);
    if (row >= DWORD(rows.cy) || width != DWORD(rows.cx))
        return FALSE;
    FetchRows(src, dst, LONG(row), width * 3);
    return TRUE;
}

// The whole image coded by the JPEG coder into a heap block; NULL when it does not work out.
BYTE* JpegImage(PDEV* pdev, const IMAGESOURCE* src, LONG* length)
{
    const SIZEL rows = ImageRowGeometry(src);
    const int64_t size = int64_t(rows.cx) * rows.cy * 3;
    if (size <= 0 || size > INT32_MAX)
        return nullptr;
    auto* buffer = static_cast<BYTE*>(HEAPALLOC(pdev->heap, size_t(size)));
    if (!buffer)
        return nullptr;
    // The coder reads the source itself only when no fetch is needed.
    const DWORD flags = src->fetchFlags & ~DWORD(FETCH_BITOFFSET);
    *length = encode_dct(const_cast<IMAGESOURCE*>(src), pdev->jpegQuality, src->width, src->height, src->first, buffer,
                         LONG(size), src->xlate, flags, DWORD(src->bits), src->stride, DctFetch);
    if (*length >= 1)
        return buffer;
    HEAPFREE(pdev->heap, buffer);
    return nullptr;
}

// Every tenth row coded as it goes out (a row outside the band as the zero row that stands for
// it): run-length coding pays when it saves a fifth. An image that crosses several bands goes
// once per band, all but the band's rows zero rows, which the coding shrinks to a few bytes
// where uncoded they would cost as much as the picture itself. -1 without memory.
int RunLengthPays(PDEV* pdev, const IMAGESOURCE* src, DWORD rowBytes, VISIBLEROWS visible)
{
    auto* row = static_cast<BYTE*>(HEAPALLOC(pdev->heap, rowBytes));
    auto* coded = static_cast<BYTE*>(HEAPALLOC(pdev->heap, size_t(rowBytes) * 2 + 2));
    int result = -1;
    if (row && coded) {
        const LONG n = ImageRowGeometry(src).cy, end = visible.first + visible.count;
        uint64_t sum = 0, tried = 0;
        LONG zeroCoded = -1;  // the zero row's coded length, once coded
        for (LONG k = 0; k < n; k += kTrialStep, ++tried) {
            if (k >= visible.first && k < end) {
                FetchRows(src, row, k, rowBytes);
                sum += encode_packbits(coded, row, rowBytes);
                continue;
            }
            if (zeroCoded < 0) {
                std::fill_n(row, rowBytes, BYTE(0));
                zeroCoded = LONG(encode_packbits(coded, row, rowBytes));
            }
            sum += uint64_t(zeroCoded);
        }
        result = sum < uint64_t(rowBytes) * tried * 8 / 10 ? 1 : 0;
    }
    HEAPFREE(pdev->heap, row);
    HEAPFREE(pdev->heap, coded);
    return result;
}

// Run-length rows must fit in one chunk even when they grow.
bool CodedRowsFit(DWORD flags, DWORD rowBytes)
{
    const uint64_t n = (flags & FILTER_GRAY) ? rowBytes / 3 : rowBytes;
    return n + n / 127 + 1 <= hxl::kMaxChunk;
}

struct IMAGEBUFFERS {
    PDEV* pdev;
    FILTERREC filter{};
    BYTE* jpeg = nullptr;
    BYTE* line = nullptr;
    BYTE* zero = nullptr;

    explicit IMAGEBUFFERS(PDEV* p) : pdev(p) {}
    ~IMAGEBUFFERS()
    {
        FilterRelease(&filter);
        HEAPFREE(pdev->heap, jpeg);
        HEAPFREE(pdev->heap, line);
        EngFreeMem(zero);
    }
    IMAGEBUFFERS(const IMAGEBUFFERS&) = delete;
    IMAGEBUFFERS& operator=(const IMAGEBUFFERS&) = delete;
};

BOOL SendJpeg(FILTERREC* filter, const BYTE* data, LONG length)
{
    for (LONG at = 0; at < length; at += LONG(kJpegPiece))
        if (!FilterWrite(filter, data + at, std::min<DWORD>(kJpegPiece, DWORD(length - at))))
            return FALSE;
    return TRUE;
}

BOOL SendRows(const IMAGESOURCE* src, IMAGEBUFFERS& b, DWORD rowBytes, VISIBLEROWS visible)
{
    const LONG n = ImageRowGeometry(src).cy, end = visible.first + visible.count;
    for (LONG k = 0; k < n;) {
        if (k < visible.first || k >= end) {
            if (!FilterWrite(&b.filter, b.zero, rowBytes))
                return FALSE;
            ++k;
            continue;
        }
        const LONG got = FetchRows(src, b.line, k, rowBytes);
        for (LONG t = 0; t < got && k < end; ++t, ++k)
            if (!FilterWrite(&b.filter, b.line + size_t(t) * rowBytes, rowBytes))
                return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL HXLSourceCopy(PDEV* pdev, SURFOBJ* src, LONG width, LONG height, const POINTL* srcPoint, const RECTL* trgRect,
                   XLATEOBJ* xlate)
{
    const LONG bits = FormatBits(src->iBitmapFormat), c = OutputBits(bits);
    if (!c || !src->pvScan0 || width <= 0 || height <= 0)
        return FALSE;
    if (IsRectlEmpty(trgRect))
        return TRUE;

    const int64_t bitPos = int64_t(srcPoint->x) * bits;
    IMAGESOURCE is{};
    is.first = static_cast<const BYTE*>(src->pvScan0) + int64_t(srcPoint->y) * src->lDelta + bitPos / 8;
    is.stride = src->lDelta;
    is.bitOffset = LONG(bitPos % 8);
    is.bits = bits;
    is.width = width;
    is.height = height;
    is.rotation = pdev->rotation;
    is.xlate = xlate;
    is.fetchFlags = SourceFetchFlags(xlate, bits, pdev->rotation, is.bitOffset);

    const SIZEL rows = ImageRowGeometry(&is);
    const int64_t rowBytes64 = (int64_t(c) * rows.cx + 7) / 8;
    if (rowBytes64 > int64_t(hxl::kMaxChunk))
        return FALSE;
    const DWORD rowBytes = DWORD(rowBytes64);
    const VISIBLEROWS visible = VisibleRows(pdev, *trgRect, rows.cy);
    if (visible.count == 0)
        return TRUE;

    // Every buffer is taken before the header goes out.
    IMAGEBUFFERS b(pdev);
    LONG jpegLength = 0;
    DWORD flags = 0;
    if (c == 24 && ColorJob(pdev) && pdev->jpegQuality > 0 && (b.jpeg = JpegImage(pdev, &is, &jpegLength)))
        flags = FILTER_JPEG;
    else if (c == 24 && !ColorJob(pdev))
        flags = FILTER_RUNLENGTH;
    else if (c == 24) {
        const int pays = RunLengthPays(pdev, &is, rowBytes, visible);
        if (pays < 0)
            return FALSE;
        flags = pays ? DWORD(FILTER_RUNLENGTH) : DWORD(0);
    }
    const SIZEL target{trgRect->right - trgRect->left, trgRect->bottom - trgRect->top};
    flags = FilterGenerateFlags(pdev, c, rows, target, flags);
    if ((flags & FILTER_RUNLENGTH) && !CodedRowsFit(flags, rowBytes))
        flags &= ~DWORD(FILTER_RUNLENGTH);
    if (!FilterInit(pdev, &b.filter, flags, rowBytes))
        return FALSE;
    if (!b.jpeg) {
        b.line = static_cast<BYTE*>(HEAPALLOC(pdev->heap, size_t(rowBytes) * size_t(FetchRowGroup(&is))));
        b.zero = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, std::max<DWORD>(rowBytes, 1), kMemTag));
        if (!b.line || !b.zero)
            return FALSE;
    }

    if (!BeginImageEx(pdev, width, height, c, trgRect, xlate, &b.filter))
        return FALSE;
    const BOOL rowsSent = b.jpeg ? SendJpeg(&b.filter, b.jpeg, jpegLength) : SendRows(&is, b, rowBytes, visible);
    return rowsSent && FilterWrite(&b.filter, nullptr, 0) && HXL_imageend(pdev);
}
