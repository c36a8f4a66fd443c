// Data bands: planes compressed into the work buffer and written behind startdataband as
// one writedata payload (plane count, lengths, planes padded to 4 bytes), a mask block
// ahead of them for masked forms, and empty bands for slots without data. Rows narrower
// than the data bands (a page the printer scales down) have their planes widened first.
#include <algorithm>
#include <cstring>

#include "entry/colorlib.h"
#include "render/codec/rle.h"
#include "render/form/formclient.h"
#include "render/hxl/hxl.h"
#include "render/numbers.h"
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
    const size_t rowBytes = RasterRowBytes(bp.columns);
    const LONG slice = rowBytes ? LONG(std::min<size_t>(bp.spareBytes / rowBytes, size_t(lines))) : 0;
    for (LONG l0 = 0; slice > 0 && l0 < lines; l0 += slice) {
        const LONG n = std::min(slice, lines - l0);
        RECTL box;
        if (!MakePreviewBitmap(bp.pdev, bp.spare, &box, rgb + ptrdiff_t(l0) * stride, bp.columns, n, stride))
            continue;
        const LONG top = y + l0;  // relative to the page's top-left corner
        box = {box.left + bp.skip, box.top + top, box.right + bp.skip, box.bottom + top};
        AddBitmapOverlay(bp.pdev->form, &box, bp.spare);
    }
}

// Sets (or clears) the bits [from, to) of a plane line, most significant bit leftmost.
void FillBits(BYTE* line, LONG from, LONG to, bool on)
{
    auto bit = [&](LONG x) {
        const BYTE b = BYTE(0x80 >> (x & 7));
        line[x >> 3] = on ? BYTE(line[x >> 3] | b) : BYTE(line[x >> 3] & ~b);
    };
    for (; from < to && (from & 7); ++from)
        bit(from);
    const LONG bytes = (to - from) / 8;
    if (bytes > 0) {
        std::memset(line + (from >> 3), on ? 0xFF : 0, size_t(bytes));
        from += bytes * 8;
    }
    for (; from < to; ++from)
        bit(from);
}

// `lines` plane lines of the rows' columns laid out again at the data bands' width, `skip`
// pixels in: the columns the rows do not cover are blank paper, no ink in a colour plane,
// white in the mask.
void Widen(const BANDPATH& bp, const BYTE* from, BYTE* to, LONG lines, bool white)
{
    const size_t narrow = PlaneLineBytes(bp.columns), wide = PlaneLineBytes(bp.width);
    const size_t at = size_t(bp.skip) / 8;
    const unsigned shift = unsigned(bp.skip) % 8;
    const size_t used = (size_t(bp.columns) + 7) / 8;
    for (LONG i = 0; i < lines; ++i) {
        BYTE* line = to + size_t(i) * wide;
        const BYTE* src = from + size_t(i) * narrow;
        std::memset(line, 0, wide);
        for (size_t k = 0; k < used; ++k) {
            BYTE b = src[k];
            if (k + 1 == used && bp.columns % 8)
                b = BYTE(b & (0xFF << (8 - bp.columns % 8)));  // the rows' own line padding
            line[at + k] = BYTE(line[at + k] | (b >> shift));
            if (shift && at + k + 1 < wide)
                line[at + k + 1] = BYTE(b << (8 - shift));
        }
        if (white) {
            FillBits(line, 0, bp.skip, true);
            FillBits(line, bp.skip + bp.columns, bp.width, true);
        }
    }
}

// Whether every pixel of the lines' columns is white (0xFF in each byte).
bool WhiteRows(const BYTE* rgb, LONG stride, LONG columns, LONG lines)
{
    if (columns <= 0 || lines <= 0)
        return false;
    const size_t bytes = size_t(columns) * 3;
    for (LONG i = 0; i < lines; ++i) {
        const BYTE* row = rgb + ptrdiff_t(i) * stride;
        if (row[0] != 0xFF || std::memcmp(row, row + 1, bytes - 1) != 0)
            return false;
    }
    return true;
}

// Whether the diffusion hands no error on to the next line of any plane (no diffusion, or
// error lines of zeros only). Called under the colour library's lock: the lines are its.
bool NoCarriedError(const BANDPATH& bp)
{
    const tagCMMInfo& ci = bp.pdev->cmmInfo;
    if ((ci.wHalftone != 1 && ci.wHalftone != 2) || !ci.pErrLine)
        return true;
    const LONG* err = static_cast<const LONG*>(ci.pErrLine);
    const size_t n = size_t(bp.planes) * kVayo3ErrLineLen;
    return err[0] == 0 && std::memcmp(err, err + 1, (n - 1) * sizeof *err) == 0;
}

// Whether planes of `lines` lines hold no dot.
bool NoDots(const BANDPATH& bp, const BYTE* planes, LONG lines)
{
    const size_t bytes = size_t(bp.planes) * PlaneLineBytes(bp.columns) * size_t(lines);
    return bytes == 0 || (planes[0] == 0 && std::memcmp(planes, planes + 1, bytes - 1) == 0);
}

// Whether the record halftones by error diffusion, whose pixels at rest (no ink or full ink,
// no error due) give a dot exactly where they are full and hand no error on.
bool Diffuses(const BANDPATH& bp) { return bp.pdev->cmmInfo.wHalftone == 1 || bp.pdev->cmmInfo.wHalftone == 2; }

// The plane that black pixels put their ink in: the only one of a monochrome record, else black.
size_t BlackPlane(const BANDPATH& bp) { return bp.planes == 1 ? 0 : 3; }

// Whether the converted planes hold exactly the black plane `black` and no dot elsewhere.
bool OnlyBlack(const BANDPATH& bp, const BYTE* planes, const BYTE* black, LONG lines)
{
    const size_t planeBytes = PlaneLineBytes(bp.columns) * size_t(lines);
    for (size_t p = 0; p < size_t(bp.planes); ++p) {
        const BYTE* plane = planes + p * planeBytes;
        if (p == BlackPlane(bp) ? std::memcmp(plane, black, planeBytes) != 0
                                : plane[0] != 0 || std::memcmp(plane, plane + 1, planeBytes - 1) != 0)
            return false;
    }
    return true;
}

size_t Aligned(size_t bytes) { return (bytes + 63) & ~size_t(63); }

// Rows of the black-and-white proof: black and white in every column on rows walked either
// way, as single pixels, in long runs and at random.
void ProofRows(BYTE* rgb, LONG width, LONG lines)
{
    const size_t stride = RasterRowBytes(width);
    uint32_t seed = 2463534242u;
    for (LONG i = 0; i < lines; ++i) {
        BYTE* row = rgb + size_t(i) * stride;
        std::memset(row, 0xFF, stride);
        for (LONG x = 0; x < width; ++x) {
            bool black;
            if (i < 4) {
                black = ((x + i / 2) & 1) != 0;
            } else if (i < 8) {
                black = ((x / 37 + i) & 1) != 0;
            } else {
                seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
                black = ((seed >> 9) & 1) != 0;
            }
            if (black)
                std::memset(row + 3 * size_t(x), 0, 3);
        }
    }
}

// Whether the library gives black and white pixels, with no error carried in, dots exactly on
// the black pixels in the black plane alone and no error carried out: rows of the proof
// (ProofRows) at page row y converted with their 12-bit band in `work` and their rows and
// planes in `spare`. The error lines, zero before (the caller made sure, under the colour
// library's lock that it still holds), are zero again after it. False, proving nothing, when
// the buffers or the halftoner cannot take the rows.
bool ProvePlain(BANDPATH& bp, LONG y, BYTE* work, size_t workBytes, BYTE* spare, size_t spareBytes)
{
    constexpr LONG kLines = LONG(kVayo3DitherRows);
    const LONG w = bp.columns;
    const size_t planes = size_t(bp.planes), planeBytes = PlaneLineBytes(w) * size_t(kLines);
    const size_t rgbBytes = Aligned(RasterRowBytes(w) * size_t(kLines)), outBytes = Aligned(planes * planeBytes);
    if (!spare || spareBytes < rgbBytes + outBytes + planeBytes ||
        workBytes < planes * ((size_t(w) * 2 + 3) & ~size_t(3)) * size_t(kLines + 3))
        return false;
    BYTE* rgb = spare;
    BYTE* out = rgb + rgbBytes;
    BYTE* black = out + outBytes;
    ProofRows(rgb, w, kLines);
    const bool same = BlackPlaneOf(rgb, LONG(RasterRowBytes(w)), w, kLines, black) &&
                      ConvertRows(bp, rgb, kLines, y, work, out) && OnlyBlack(bp, out, black, kLines) &&
                      NoCarriedError(bp);
    if (void* err = bp.pdev->cmmInfo.pErrLine)
        std::memset(err, 0, planes * kVayo3ErrLineLen * sizeof(LONG));
    return same;
}

// The piece's planes, or nullptr (planesOut: nullptr too) for a white piece known to come out
// as no ink. White pixels are no ink to the colour library and a diffusion that carries no
// error into white lines carries none out of them, so after the page's first white piece has
// shown this (no dot, the error lines still zero), a white piece with no error carried into it
// is sent as the empty band it would have been, unconverted. The first white piece of a page
// is converted as any other and counts only when it has the threshold matrix's rows; one that
// leaves a dot or an error behind makes the page convert every piece.
// A piece of black and white pixels only (text, rules) goes a like way: black is full ink of
// the black plane alone and white none, each at rest in the diffusion, so with no error
// carried in its planes are its black pixels in the black plane and nothing else, and no error
// is carried out. At the page's first such piece the library is shown rows of black and white
// in every column (ProvePlain); when its planes are exactly that, this piece and the others
// are made from their pixels directly, byte for byte what the library gives, and white pieces
// with no error carried in go as empty bands (a white piece ahead of the page's first
// black-and-white one has the proof made for it instead of its own conversion); when they
// are not (or the page's white pieces did not come out as no ink), every piece of the page
// is converted. False when the conversion failed.
bool ConvertOrSkip(BANDPATH& bp, BYTE* rows, LONG stride, LONG n, LONG y, const BYTE** planesOut)
{
    PDEV* pdev = bp.pdev;
    const bool white = pdev->whitePieces >= 0 && !bp.preview && !bp.mask && WhiteRows(rows, stride, bp.columns, n);
    const bool mayProve = pdev->whitePieces >= 0 && pdev->plainPieces >= 0 && !bp.preview && !bp.mask && Diffuses(bp);
    bool quiet = false;
    if (white) {
        LockColorLibrary();
        quiet = NoCarriedError(bp);
        // The proof of black and white shows what white comes out as too, for a fraction of
        // the piece's conversion.
        if (quiet && mayProve && pdev->whitePieces == 0 && pdev->plainPieces == 0)
            pdev->plainPieces = ProvePlain(bp, y, bp.work, bp.workBytes, bp.spare, bp.spareBytes) ? 1 : -1;
        UnlockColorLibrary();
    }
    if (white && quiet && (pdev->whitePieces == 1 || pdev->plainPieces == 1)) {
        *planesOut = nullptr;
        return true;
    }

    if (!white && mayProve) {
        const size_t planeBytes = PlaneLineBytes(bp.columns) * size_t(n), count = size_t(bp.planes);
        BYTE* place = PlanesPlace(bp, rows, stride, n);
        BYTE* black = bp.work;  // the piece's black plane, the proof's 12-bit band behind it
        if (place && planeBytes && Aligned(planeBytes) <= bp.workBytes &&
            BlackPlaneOf(rows, stride, bp.columns, n, black)) {
            LockColorLibrary();
            bool plain = NoCarriedError(bp);
            if (plain && pdev->plainPieces == 0)
                pdev->plainPieces = ProvePlain(bp, y, black + Aligned(planeBytes), bp.workBytes - Aligned(planeBytes),
                                               bp.spare, bp.spareBytes)
                                        ? 1
                                        : -1;
            plain = plain && pdev->plainPieces == 1;
            UnlockColorLibrary();
            if (plain) {
                std::memset(place, 0, count * planeBytes);
                std::memcpy(place + BlackPlane(bp) * planeBytes, black, planeBytes);
                *planesOut = place;
                return true;
            }
        }
    }

    const BYTE* planes = ConvertPiece(bp, rows, stride, n, y);
    if (!planes)
        return false;
    if (white && quiet && n >= LONG(kVayo3DitherRows)) {
        LockColorLibrary();
        const bool nothing = NoDots(bp, planes, n) && NoCarriedError(bp);
        UnlockColorLibrary();
        pdev->whitePieces = nothing ? 1 : -1;
    }
    *planesOut = planes;
    return true;
}

}  // namespace

size_t WidenedBytes(const BANDPATH& bp, LONG lines)
{
    if ((bp.skip <= 0 && bp.columns >= bp.width) || lines <= 0)
        return 0;
    return size_t(bp.planes + (bp.mask ? 1 : 0)) * PlaneLineBytes(bp.width) * size_t(lines);
}

LONG DataBandWidth(const PDEV* pdev, LONG columns)
{
    if (PageFormatScaled(pdev) && columns > 0) {
        // The sheet's printable width across the head, in whichever view the paper is fed.
        const PAIRPAIR& p = pdev->paperFormat.printDots;
        return std::max({columns, p.x, p.xTurned});
    }
    if (!PrinterZooms(pdev) || pdev->zoomPercent >= 100 || columns <= 0)
        return columns;
    return Clamp32((int64_t(columns) * 100 + pdev->zoomPercent - 1) / pdev->zoomPercent);
}

size_t RasterWorkBytes(const PDEV* pdev, LONG columns, LONG slotLines)
{
    const size_t w = size_t(std::max<LONG>(columns, 0)), lines = size_t(std::max<LONG>(slotLines, 0));
    const size_t work = 12 * w * (lines + 3);
    const LONG wide = DataBandWidth(pdev, columns);
    if (wide <= columns)
        return work;
    // Six planes and the mask widened, then each compressed.
    const size_t plane = PlaneLineBytes(wide) * lines;
    return std::max(work, (kMaxPlanes + 1) * (plane + PackedPlaneBytes(plane)));
}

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
    const size_t planeBytes = PlaneLineBytes(bp.width) * size_t(lines), slot = PackedPlaneBytes(planeBytes);
    BYTE* packed = bp.work + WidenedBytes(bp, lines);
    DWORD lengths[kMaxPlanes];
    const BYTE* data[kMaxPlanes];
    bool blank = true;
    for (size_t i = 0; i < count; ++i) {
        const size_t k = count == 1 ? 0 : kPlaneOrder[i];
        data[i] = packed + k * slot;
        lengths[i] = Compress(planes + k * planeBytes, planeBytes, packed + k * slot);
        blank = blank && lengths[i] == kAllZero;
    }

    if (!WriteEmptyBandsBefore(bp, y / bp.slotHeight + 1) || !StartBand(bp, y, lines))
        return false;
    if (!blank) {
        if (mask) {
            BYTE* out = packed + kMaskSlot * slot;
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
            MakeMaskData(bp.pdev, bp.spare, rows, bp.columns, n, stride);
        const BYTE* planes = nullptr;
        if (!ConvertOrSkip(bp, rows, stride, n, y + l0, &planes))
            return FailBandPath(bp, ERROR_NOT_ENOUGH_MEMORY);
        if (!planes) {
            if (!WriteEmptyBandsBefore(bp, (y + l0) / bp.slotHeight + 1) || !StartBand(bp, y + l0, n) ||
                !HXL_endband(bp.pdev, nullptr))
                return false;
            continue;
        }
        const BYTE* mask = bp.mask ? bp.spare : nullptr;
        if (WidenedBytes(bp, n)) {
            const size_t narrow = PlaneLineBytes(bp.columns) * size_t(n), wide = PlaneLineBytes(bp.width) * size_t(n);
            for (LONG p = 0; p < bp.planes; ++p)
                Widen(bp, planes + size_t(p) * narrow, bp.work + size_t(p) * wide, n, false);
            if (mask) {
                Widen(bp, mask, bp.work + size_t(bp.planes) * wide, n, true);
                mask = bp.work + size_t(bp.planes) * wide;
            }
            planes = bp.work;
        }
        if (!WriteDataBand(bp, y + l0, n, planes, mask))
            return false;
    }
    return true;
}
