/*
 * Builds each EMF record the recorder writes in memory and hands it to the EMF writer through
 * EmfAppend, EmfAppend2 or EmfSelectObject; the writer then sets each record's nSize. Records of
 * fixed size are built on the stack, while records whose length follows a count come from a zeroed
 * global block, so their pad bytes are zero. Object records first take a handle index from
 * EmfTakeIndex and select the object only when its creation record was written. A record over
 * kEmfMaxRecord, or one without memory, is dropped and later records still go out.
 */
#include "overlay/ovlform/emfrecords.h"

#include <cstring>

#include "win/kernel.h"

namespace {

// The code byte and at most 256 data bytes; longer comment data is cut to 256.
constexpr DWORD kMaxCommentData = 1 + 256;
// The 48 bytes of a 1-bit DIB's header and its two-entry colour table.
constexpr DWORD kMonoInfo = sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD);

// A block of the global heap for a record that is built whole; freed on scope exit.
struct RecordBuffer {
    BYTE* p = nullptr;
    explicit RecordBuffer(ULONGLONG size)
    {
        // Above kEmfMaxRecord nothing is allocated and p stays NULL, which callers take as a
        // dropped record; GPTR memory comes zeroed.
        if (size <= kEmfMaxRecord)
            p = static_cast<BYTE*>(GlobalAlloc(GPTR, SIZE_T(size)));
    }
    ~RecordBuffer()
    {
        if (p)
            GlobalFree(p);
    }
    RecordBuffer(const RecordBuffer&) = delete;
    RecordBuffer& operator=(const RecordBuffer&) = delete;
};

// A record that cannot be had (too large, or no memory to build it) is dropped; the rest of
// the picture goes on.
BOOL NoMemory(EMFWRITER*) { return FALSE; }

// The SELECTOBJECT record is written only when the creation record reached the file; otherwise the
// result is FALSE with no select.
BOOL SelectCreated(EMFWRITER* w, DWORD index, BOOL created) { return created && EmfSelectObject(w, index); }

BOOL SelectDibBrush(EMFWRITER* w, DWORD type, DWORD cbBmi, const BYTE* dib, DWORD dibSize)
{
    // dib must hold at least the header and colour table; the bits are what remains, dibSize −
    // cbBmi bytes.
    if (!dib || dibSize < cbBmi)
        return FALSE;
    DWORD index = EmfTakeIndex(w, EMF_KIND_BRUSH);
    // The DIB follows the fixed record directly: offBmi is sizeof r and offBits is sizeof r +
    // cbBmi; e.g. a mono brush with dibSize 56 gives cbBmi 48 and cbBits 8.
    EMRCREATEDIBBRUSH r{{type, 0}, index, DIB_RGB_COLORS, sizeof r, cbBmi, DWORD(sizeof r) + cbBmi, dibSize - cbBmi};
    return SelectCreated(w, index, EmfAppend2(w, &r, sizeof r, dib, dibSize));
}

}  // namespace

BOOL EmrFormComment(EMFWRITER* w, BYTE code, const void* data, DWORD length)
{
    if (length > kMaxCommentData - 1)
        length = kMaxCommentData - 1;
    BYTE bytes[kMaxCommentData];
    bytes[0] = code;
    if (length)
        std::memcpy(bytes + 1, data, length);
    // Sized for the largest comment, Pad4(257 + 13) = 272 bytes; e.g. a code with 3 data bytes
    // gives cbData 4 and nSize Pad4(17) = 20.
    BYTE record[EmfCommentSize(kMaxCommentData, kFormCommentOverhead)];
    DWORD size = EmfBuildComment(record, bytes, 1 + length, kFormCommentOverhead);
    return EmfAppend(w, record, size);
}

BOOL EmrValue(EMFWRITER* w, DWORD type, DWORD value)
{
    EMRSETVALUE r{{type, sizeof r}, value};
    return EmfAppend(w, &r, sizeof r);
}

BOOL EmrSetPixelV(EMFWRITER* w, LONG x, LONG y, DWORD color)
{
    // Each drawing record widens the writer's bounds before it is appended, so the rclBounds that
    // the header receives with the record already holds its points.
    EmfGrow(w, x, y);
    EMRSETPIXELV r{{EMR_SETPIXELV, sizeof r}, {x, y}, color};
    return EmfAppend(w, &r, sizeof r);
}

BOOL EmrPoint(EMFWRITER* w, DWORD type, LONG x, LONG y)
{
    EmfGrow(w, x, y);
    EMRPOINT r{{type, sizeof r}, {x, y}};
    return EmfAppend(w, &r, sizeof r);
}

BOOL EmrBox(EMFWRITER* w, DWORD type, const RECTL& box)
{
    EmfGrow(w, box.left, box.top);
    EmfGrow(w, box.right, box.bottom);
    EMRBOX r{{type, sizeof r}, box};
    return EmfAppend(w, &r, sizeof r);
}

BOOL EmrRoundRect(EMFWRITER* w, const RECTL& box, LONG cornerWidth, LONG cornerHeight)
{
    EmfGrow(w, box.left, box.top);
    EmfGrow(w, box.right, box.bottom);
    EMRROUNDRECT r{{EMR_ROUNDRECT, sizeof r}, box, {cornerWidth, cornerHeight}};
    return EmfAppend(w, &r, sizeof r);
}

BOOL EmrArc(EMFWRITER* w, DWORD type, const RECTL& box, POINTL start, POINTL end)
{
    EmfGrow(w, box.left, box.top);
    EmfGrow(w, box.right, box.bottom);
    EmfGrow(w, start.x, start.y);
    EmfGrow(w, end.x, end.y);
    EMRARC r{{type, sizeof r}, box, start, end};
    return EmfAppend(w, &r, sizeof r);
}

BOOL EmrPoly16(EMFWRITER* w, DWORD type, const POINT16* points, DWORD count)
{
    if (!points)
        return FALSE;
    // The fixed part, the points and four zero bytes.
    RecordBuffer record(sizeof(EMRPOLY16) + 4ull * count + 4);
    // NULL when the record would exceed kEmfMaxRecord or memory runs out.
    if (!record.p)
        return NoMemory(w);
    // The bounds are kEmfNoBounds and the points do not widen the writer's bounds; the trailing
    // four bytes stay zero from the zeroed buffer.
    EMRPOLY16 head{{type, 0}, kEmfNoBounds, count};
    std::memcpy(record.p, &head, sizeof head);
    std::memcpy(record.p + sizeof head, points, 4ull * count);
    return EmfAppend(w, record.p, DWORD(sizeof head + 4ull * count + 4));
}

BOOL EmrPolyPolygon(EMFWRITER* w, const DWORD* counts, DWORD polygons, const POINTL* points)
{
    if (!counts || !points)
        return FALSE;
    // Counts are summed in 64 bits; e.g. polygons of 3 and 4 points give total 7 and size
    // sizeof(EMRPOLYPOLY) + 8 + 56.
    ULONGLONG total = 0;
    for (DWORD i = 0; i < polygons; ++i)
        total += counts[i];
    ULONGLONG size = sizeof(EMRPOLYPOLY) + 4ull * polygons + 8 * total;
    // Rejecting totals above kEmfMaxRecord / 8 keeps 8 × total from wrapping and DWORD(total)
    // exact before size is used.
    if (total > kEmfMaxRecord / 8)
        return NoMemory(w);
    RecordBuffer record(size);
    if (!record.p)
        return NoMemory(w);
    EMRPOLYPOLY head{{EMR_POLYPOLYGON, 0}, kEmfNoBounds, polygons, DWORD(total)};
    std::memcpy(record.p, &head, sizeof head);
    std::memcpy(record.p + sizeof head, counts, 4ull * polygons);
    std::memcpy(record.p + sizeof head + 4ull * polygons, points, size_t(8 * total));
    return EmfAppend(w, record.p, DWORD(size));
}

BOOL EmrClip(EMFWRITER* w, const FORMCLIPREGION& region)
{
    constexpr DWORD kRegion = sizeof(FORMCLIPREGION);
    if (region.rdh.iType != RDH_RECTANGLES || region.rdh.nCount == 0)
        return FALSE;
    // A rectangle with right and bottom both 0 is written without its region as a 20-byte record
    // that resets clipping; otherwise the record is 68 bytes.
    DWORD regionSize = region.rect.right == 0 && region.rect.bottom == 0 ? 0 : kRegion;
    // Sized for the record with the region, the larger of the two.
    BYTE record[EmfClipSize(kRegion)];
    EmfBuildClip(record, &region, regionSize);
    return EmfAppend(w, record, EmfClipSize(regionSize));
}

BOOL EmrStretchDIBits(EMFWRITER* w, const EMFBLIT& blit, const BYTE* info, const BYTE* bits)
{
    if (!info || !bits)
        return FALSE;
    BITMAPINFOHEADER h;
    std::memcpy(&h, info, sizeof h);
    DWORD cbBmi = EmfDibInfoSize(h);
    DWORD cbBits = EmfDibBitsSize(h);
    // A header with no usable size, or an uncompressed picture with no bits size, is refused; a
    // compressed one takes its bits size from biSizeImage.
    if (!cbBmi || (!cbBits && h.biCompression == BI_RGB))
        return FALSE;
    // Checked before the bounds grow, so a dropped picture leaves the bounds as they were.
    if (ULONGLONG(sizeof(EMRSTRETCHDIBITS)) + cbBmi + cbBits > kEmfMaxRecord)
        return NoMemory(w);
    EmfGrow(w, blit.destX, blit.destY);
    EmfGrow(w, blit.destX + blit.destWidth, blit.destY + blit.destHeight);
    // Room for the largest header (124 bytes) and the largest colour table (256 entries), the most
    // EmfDibInfoSize returns; e.g. a 40-byte 1-bit header gives cbBmi 48.
    BYTE fixed[sizeof(EMRSTRETCHDIBITS) + 124 + 4 * 256];
    EMRSTRETCHDIBITS head = EmfStretchDIBitsHead(blit, cbBmi, cbBits);
    std::memcpy(fixed, &head, sizeof head);
    std::memcpy(fixed + sizeof head, info, cbBmi);
    // The header and colour table are copied behind the fixed part, and the bits follow as the
    // second part without a copy.
    return EmfAppend2(w, fixed, sizeof head + cbBmi, bits, cbBits);
}

BOOL EmrExtTextOutA(EMFWRITER* w, LONG x, LONG y, DWORD options, const RECTL& opaque, const char* text,
                    DWORD count, const LONG* advances)
{
    if (!text || !advances)
        return FALSE;
    // The string is padded to 4 bytes: 5 characters take 8, so the advances start at sizeof r + 8
    // and size is sizeof r + 8 + 20.
    ULONGLONG stringBytes = (ULONGLONG(count) + 3) & ~3ull;
    ULONGLONG size = sizeof(EMREXTTEXTOUTA) + stringBytes + 4ull * count;
    if (size > kEmfMaxRecord)
        return NoMemory(w);
    RecordBuffer record(size);
    if (!record.p)
        return NoMemory(w);
    // The font is selected only after the size and memory checks, so dropped text selects nothing;
    // only the reference point grows the bounds.
    EmrSelectStock(w, ENHMETA_STOCK_OBJECT | SYSTEM_FONT);
    EmfGrow(w, x, y);
    EMREXTTEXTOUTA r{};
    r.emr.iType = EMR_EXTTEXTOUTA;
    r.rclBounds = kEmfNoBounds;
    r.iGraphicsMode = GM_COMPATIBLE;
    r.emrtext.nChars = count;
    r.emrtext.offString = sizeof r;
    r.emrtext.fOptions = options;
    r.emrtext.rcl = opaque;
    r.emrtext.offDx = DWORD(sizeof r + stringBytes);
    std::memcpy(record.p, &r, sizeof r);
    std::memcpy(record.p + sizeof r, text, count);
    std::memcpy(record.p + sizeof r + stringBytes, advances, 4ull * count);
    return EmfAppend(w, record.p, DWORD(size));
}

BOOL EmrSelectPen(EMFWRITER* w, DWORD style, LONG width, DWORD color)
{
    if (style == PS_NULL)
        return EmrSelectStock(w, ENHMETA_STOCK_OBJECT | NULL_PEN);
    DWORD index = EmfTakeIndex(w, EMF_KIND_PEN);
    // Styles above PS_INSIDEFRAME are written as PS_SOLID, and a width of 0 as 1.
    EMRCREATEPEN r{{EMR_CREATEPEN, sizeof r}, index, {style <= PS_INSIDEFRAME ? style : PS_SOLID, {width ? width : 1, 0}, color}};
    return SelectCreated(w, index, EmfAppend(w, &r, sizeof r));
}

BOOL EmrSelectBrush(EMFWRITER* w, DWORD style, DWORD color, DWORD hatch)
{
    if (style == BS_HOLLOW)
        return EmrSelectStock(w, ENHMETA_STOCK_OBJECT | NULL_BRUSH);
    DWORD index = EmfTakeIndex(w, EMF_KIND_BRUSH);
    EMRCREATEBRUSHINDIRECT r{{EMR_CREATEBRUSHINDIRECT, sizeof r}, index, {style, color, hatch}};
    return SelectCreated(w, index, EmfAppend(w, &r, sizeof r));
}

BOOL EmrSelectMonoBrush(EMFWRITER* w, const BYTE* dib, DWORD dibSize)
{
    // cbBmi 48: the header and two colours.
    return SelectDibBrush(w, EMR_CREATEMONOBRUSH, kMonoInfo, dib, dibSize);
}

BOOL EmrSelectPatternBrush(EMFWRITER* w, const BYTE* dib, DWORD dibSize)
{
    // A 24-bit DIB has no colour table, so cbBmi is the 40-byte header alone.
    return SelectDibBrush(w, EMR_CREATEDIBPATTERNBRUSHPT, sizeof(BITMAPINFOHEADER), dib, dibSize);
}

// For a stock object EmfTakeIndex returns the flagged stock number itself, and that number is the
// index selected.
BOOL EmrSelectStock(EMFWRITER* w, DWORD stock) { return EmfSelectObject(w, EmfTakeIndex(w, stock)); }
