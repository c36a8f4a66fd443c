// Enhanced metafiles in memory and their playback: each record becomes the GDI call it
// records, on any device context. The data comes from outside: every size, count and offset
// is checked against the record and the record against the data before anything is read.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "gdi_internal.h"
#include "metafile_control.h"
#include "win/kernel.h"

namespace hxt::test {
namespace {
thread_local MetafileReport t_report;
}
const MetafileReport& LastMetafileReport() { return t_report; }
}  // namespace hxt::test

namespace hxt::gdi {
namespace {

// Headers this small still hold every field up to szlMillimeters.
constexpr size_t kMinHeader = 88;

// A metafile handle is the address of one of these; the bytes hold at most the header's nBytes,
// and the header copy has any fields past a short header's nSize set to zero.
struct Metafile {
    std::vector<BYTE> bytes;
    ENHMETAHEADER header{};
};

// Guards the set of live metafiles, which MetafileOf, SetEnhMetaFileBits and DeleteEnhMetaFile
// read or change from any thread.
std::mutex g_lock;
// A function-local static, so the set is built on first use.
std::set<Metafile*>& Live()
{
    static std::set<Metafile*> live;
    return live;
}

// A handle counts only while it is in the live set, so a deleted or made-up handle gives nullptr
// instead of being read as a Metafile.
Metafile* MetafileOf(HENHMETAFILE h)
{
    std::lock_guard<std::mutex> hold(g_lock);
    auto* m = reinterpret_cast<Metafile*>(h);
    return Live().count(m) ? m : nullptr;
}

// Every message passes four unsigned values whatever the format uses; snprintf cuts anything past
// 255 characters.
std::string Format(const char* fmt, unsigned a = 0, unsigned b = 0, unsigned c = 0, unsigned d = 0)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
    return buf;
}

// One record's bytes, read with their bounds checked.
struct Rec {
    // Start of the record, its 8-byte EMR header included; every offset below counts from here.
    const BYTE* p;
    uint32_t size;
    template <typename T>
    bool Get(uint32_t offset, T& out) const
    {
        // The offset is tested first so that size - offset cannot wrap: with size 16 and offset 20
        // the read fails, and with offset 8 a DWORD fits because 16 - 8 >= 4.
        if (offset > size || size - offset < sizeof(T))
            return false;
        std::memcpy(&out, p + offset, sizeof(T));
        return true;
    }
    // count items of `each` bytes at offset lie within the record.
    bool Holds(uint64_t offset, uint64_t count, uint64_t each) const { return offset <= size && count * each <= size - offset; }
};

// The state of one playback: the file's object table, indexed by the file's own object numbers
// with slot 0 never used, the clip the context had before playback, and how many of the file's
// SaveDC calls are still open.
struct Player {
    HDC h;
    DC* dc;
    const Metafile& m;
    test::MetafileReport& report;
    std::vector<HGDIOBJ> handles;
    std::vector<RECT> baseClip;
    bool baseHasClip;
    int saves = 0;
    std::string why{};  // a failed record's reason

    // Keeps the reason and returns false, so a check can end with `return Fail(...)` and
    // PlayRecords can report why.
    bool Fail(const std::string& reason)
    {
        why = reason;
        return false;
    }

    // Reads two 16-bit coordinates; the caller has already checked that the 4 bytes lie within the
    // record.
    POINT Pt16(const Rec& r, uint32_t at) const
    {
        int16_t v[2];
        std::memcpy(v, r.p + at, 4);
        return POINT{v[0], v[1]};
    }

    // cpts points of 16 or 32 bits at offset, checked.
    bool Points(const Rec& r, uint32_t offset, uint32_t count, bool small, std::vector<POINT>& out)
    {
        // One check covers all the points: 4 bytes each when small, 8 when 32-bit. For example, 3
        // small points at offset 28 need a record of at least 40 bytes.
        if (!r.Holds(offset, count, small ? 4 : 8))
            return Fail(Format("%u points do not fit in the record of %u bytes", count, r.size));
        out.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            if (small)
                out[i] = Pt16(r, offset + 4 * i);
            else
                std::memcpy(&out[i], r.p + offset + 8 * i, 8);
        }
        return true;
    }

    // Index 0 is refused along with anything past the table, which holds max(nHandles, 1) slots.
    // When create is set and the slot is taken, the old object is released so it does not leak.
    bool Handle(DWORD index, bool create)
    {
        if (index == 0 || index >= handles.size())
            return Fail(Format("object index %u outside the table of %u", index, unsigned(handles.size())));
        if (create && handles[index]) {
            // A slot used again without being deleted: the old object goes.
            ReleaseObject(index);
        }
        return true;
    }

    // An object still selected is swapped for a stock pen, brush or font before it is deleted, so
    // the context is never left holding a deleted handle. An empty slot does nothing.
    void ReleaseObject(DWORD index)
    {
        HGDIOBJ o = handles[index];
        if (!o)
            return;
        if (o == dc->pen)
            SelectObject(h, GetStockObject(BLACK_PEN));
        if (o == dc->brush)
            SelectObject(h, GetStockObject(WHITE_BRUSH));
        if (o == dc->font)
            SelectObject(h, GetStockObject(DEFAULT_GUI_FONT));
        DeleteObject(o);
        handles[index] = nullptr;
    }

    // The clip of the file, within the clip the context had when playback began.
    void LimitClip()
    {
        // When the context had no clip before playback, the file's clip needs no bound.
        if (!baseHasClip)
            return;
        HRGN base = CreateRectRgn(0, 0, 0, 0);
        // The new region's rectangles are replaced by the saved list directly, and it is then
        // intersected with whatever the file selected.
        Obj(base, ObjType::Region)->rects = baseClip;
        ExtSelectClipRgn(h, base, RGN_AND);
        DeleteObject(base);
    }

    bool Poly(const Rec& r, DWORD type)
    {
        // The 16-bit record types come after the 32-bit ones in the same order. Subtracting the
        // gap between the two bezier types maps each onto its 32-bit twin: POLYLINE16 minus that
        // gap is POLYLINE.
        const bool small = type >= EMR_POLYBEZIER16;
        DWORD count = 0;
        // The count follows the 8-byte EMR and a 16-byte bounds rectangle, and the points start
        // right after it at 28.
        if (!r.Get(24, count))
            return Fail("the record is too short for its point count");
        std::vector<POINT> pts;
        if (!Points(r, 28, count, small, pts))
            return false;
        const DWORD n = DWORD(pts.size());
        BOOL ok = FALSE;
        switch (small ? type - (DWORD(EMR_POLYBEZIER16) - DWORD(EMR_POLYBEZIER)) : type) {
        case EMR_POLYBEZIER: ok = PolyBezier(h, pts.data(), n); break;
        case EMR_POLYGON: ok = Polygon(h, pts.data(), int(n)); break;
        case EMR_POLYLINE: ok = Polyline(h, pts.data(), int(n)); break;
        case EMR_POLYBEZIERTO: ok = PolyBezierTo(h, pts.data(), n); break;
        case EMR_POLYLINETO: ok = PolylineTo(h, pts.data(), n); break;
        }
        // A call that refuses the points, such as a bezier whose count does not fit its segments,
        // becomes a failed record.
        return ok || Fail(Format("%u points are not a figure of this kind", n));
    }

    bool PolyPoly(const Rec& r, bool polygon, bool small)
    {
        DWORD polys = 0, total = 0;
        // The number of figures is at 24, the total number of points at 28, and the per-figure
        // counts start at 32.
        if (!r.Get(24, polys) || !r.Get(28, total))
            return Fail("the record is too short for its counts");
        // This check bounds polys, so 32 + 4 * polys below cannot overflow 32 bits.
        if (!r.Holds(32, polys, 4))
            return Fail(Format("%u figure counts do not fit in the record of %u bytes", polys, r.size));
        std::vector<INT> counts(polys);
        uint64_t sum = 0;
        for (DWORD i = 0; i < polys; ++i) {
            DWORD c;
            std::memcpy(&c, r.p + 32 + 4 * i, 4);
            // Each count is at most the total, and the sum, kept in 64 bits, must equal it. For
            // example, counts 3 and 4 with a total of 7 pass, while 3 and 5 do not.
            if (c > total)
                return Fail("a figure has more points than the record");
            counts[i] = INT(c);
            sum += c;
        }
        if (sum != total)
            return Fail(Format("the figures count %u points, the record %u", unsigned(sum), total));
        std::vector<POINT> pts;
        if (!Points(r, 32 + 4 * polys, total, small, pts))
            return false;
        // An empty record that is consistent (no figures, no points) draws nothing and still
        // counts as played.
        if (polys == 0)
            return true;
        BOOL ok = polygon ? PolyPolygon(h, pts.data(), counts.data(), int(polys))
                          : PolyPolyline(h, pts.data(), reinterpret_cast<const DWORD*>(counts.data()), polys);
        return ok || Fail("a figure has fewer than two points");
    }

    bool Text(const Rec& r, bool wide)
    {
        EMRTEXT t;
        // EMRTEXT follows the EMR, bounds, graphics mode and two scale floats, starting at byte
        // 36; its offsets count from the start of the record.
        if (!r.Get(36, t))
            return Fail("the record is too short for its text");
        const uint64_t each = wide ? 2 : 1;
        // The number of characters is capped at 0x10000 before the string's bytes are checked
        // against the record.
        if (t.nChars > 0x10000 || !r.Holds(t.offString, t.nChars, each))
            return Fail(Format("%u characters at offset %u run past the record of %u bytes", t.nChars, t.offString,
                               r.size));
        std::vector<INT> dx;
        if (t.offDx) {
            // With ETO_PDY each entry is an x and y pair of 8 bytes; only the x advance of each
            // pair is kept.
            const uint32_t step = (t.fOptions & 0x2000) ? 8 : 4;  // ETO_PDY: x and y advances
            if (!r.Holds(t.offDx, t.nChars, step))
                return Fail(Format("the advances at offset %u run past the record of %u bytes", t.offDx, r.size));
            dx.resize(t.nChars);
            for (uint32_t i = 0; i < t.nChars; ++i)
                std::memcpy(&dx[i], r.p + t.offDx + step * i, 4);
        }
        const RECT box{t.rcl.left, t.rcl.top, t.rcl.right, t.rcl.bottom};
        // Only the opaque and clipped options pass through, and the rectangle is given only when
        // one of them asks for it.
        const UINT options = t.fOptions & (ETO_OPAQUE | ETO_CLIPPED);
        const RECT* rect = options ? &box : nullptr;
        if (wide) {
            std::u16string s(t.nChars, u'\0');
            std::memcpy(s.data(), r.p + t.offString, t.nChars * 2);
            return ExtTextOutW(h, t.ptlReference.x, t.ptlReference.y, options, rect, s.data(), t.nChars,
                               dx.empty() ? nullptr : dx.data()) ||
                   Fail("the text was refused");
        }
        std::string s(reinterpret_cast<const char*>(r.p + t.offString), t.nChars);
        return ExtTextOutA(h, t.ptlReference.x, t.ptlReference.y, options, rect, s.data(), t.nChars,
                           dx.empty() ? nullptr : dx.data()) ||
               Fail("the text was refused");
    }

    // A bitmap of the record (header and colours at offBmi, bits at offBits), checked: its
    // header and colours in bmi (with room for one colour more), the bits it needs in need.
    // Run-length coded bits need what their header's image size says, at most what there is.
    bool DibOf(const Rec& r, DWORD offBmi, DWORD cbBmi, DWORD offBits, DWORD cbBits, std::vector<BYTE>& bmi,
               uint64_t& need)
    {
        // Both pieces must lie wholly inside the record, and the header must be at least a
        // BITMAPINFOHEADER, before any byte of them is read.
        if (cbBmi < sizeof(BITMAPINFOHEADER) || !r.Holds(offBmi, cbBmi, 1) || !r.Holds(offBits, cbBits, 1))
            return Fail(Format("the bitmap's header (%u bytes at %u) or bits (%u bytes at %u) lie outside the record",
                               cbBmi, offBmi, cbBits, offBits));
        bmi.assign(r.p + offBmi, r.p + offBmi + cbBmi);
        // The extra zeroed colour gives room for one colour past those the file supplies.
        bmi.resize(bmi.size() + sizeof(RGBQUAD));
        BITMAPINFOHEADER hd;
        std::memcpy(&hd, bmi.data(), sizeof hd);
        // Up to 8 bits a pixel the table holds biClrUsed colours, or 2^bits when that is 0. More
        // than 256 is refused, and the header plus 4 bytes a colour must fit in cbBmi.
        const uint64_t colours = hd.biBitCount <= 8 ? (hd.biClrUsed ? hd.biClrUsed : (1u << hd.biBitCount)) : 0;
        if (hd.biSize < sizeof hd || hd.biSize > cbBmi || colours > 256 || hd.biSize + colours * 4 > cbBmi)
            return Fail("the bitmap's header does not hold its colours");
        // Width must be positive and at most 32768; height may be negative (top-down) but is
        // limited to ±32768 and may not be 0.
        if (hd.biWidth <= 0 || hd.biHeight == 0 || hd.biWidth > 32768 || hd.biHeight > 32768 || hd.biHeight < -32768)
            return Fail("the bitmap's size is out of range");
        if (hd.biCompression == BI_RLE8 || hd.biCompression == BI_RLE4) {
            // The image size is capped at the bits the record holds, and 0 means all of them. It
            // is written back into the copied header so the drawing call never reads past the
            // bits.
            hd.biSizeImage = hd.biSizeImage ? std::min(hd.biSizeImage, cbBits) : cbBits;
            std::memcpy(bmi.data(), &hd, sizeof hd);
            need = hd.biSizeImage;
            std::vector<BYTE> rows;
            // The rows are decoded only to prove the codes stay inside the picture; they are then
            // thrown away and the codes are passed on as they are.
            if (!DecodeRle(hd, r.p + offBits, need, rows))
                return Fail(Format("the bitmap's run-length codes (%u bytes, %u bits a pixel) are damaged", unsigned(need),
                                   hd.biBitCount));
            return true;
        }
        const uint64_t rows = uint64_t(hd.biHeight < 0 ? -int64_t(hd.biHeight) : hd.biHeight);
        // Rows are padded to 4 bytes. For example, width 10 at 24 bits gives (240 + 31) / 32 = 8
        // words, so 32 bytes a row, and 5 rows need 160 bytes.
        need = ((uint64_t(hd.biWidth) * hd.biBitCount + 31) / 32) * 4 * rows;
        if (need > cbBits)
            return Fail(Format("the bitmap needs %u bytes of bits, the record holds %u",
                               unsigned(std::min<uint64_t>(need, ~0u)), cbBits));
        return true;
    }

    bool Dib(const Rec& r)
    {
        EMRSTRETCHDIBITS s;
        // The whole fixed part of the record is read at once, from byte 0, EMR included.
        if (!r.Get(0, s))
            return Fail("the record is too short for an image");
        std::vector<BYTE> bmi;
        uint64_t need = 0;
        if (!DibOf(r, s.offBmiSrc, s.cbBmiSrc, s.offBitsSrc, s.cbBitsSrc, bmi, need))
            return false;
        // The bits are copied out of the record into their own buffer before they are passed on.
        std::vector<BYTE> bits(r.p + s.offBitsSrc, r.p + s.offBitsSrc + s.cbBitsSrc);
        return StretchDIBits(h, s.xDest, s.yDest, s.cxDest, s.cyDest, s.xSrc, s.ySrc, s.cxSrc, s.cySrc, bits.data(),
                             reinterpret_cast<const BITMAPINFO*>(bmi.data()), s.iUsageSrc, s.dwRop) ||
               Fail("the image's format is not one this layer draws");
    }

    // CREATEMONOBRUSH and CREATEDIBPATTERNBRUSHPT: a brush of the record's bitmap. A
    // monochrome pattern draws its 0 bits in the text colour and its 1 bits in the background.
    bool PatternBrush(const Rec& r, bool mono)
    {
        EMRCREATEDIBBRUSH b;
        // When Handle fails it has already set the reason, so `why` tells that case apart from a
        // record that is too short. The same test follows every object-creating record below.
        if (!r.Get(0, b) || !Handle(b.ihBrush, true))
            return why.empty() ? Fail("the record is too short for its brush") : false;
        // A monochrome pattern takes the text and background colours: its colour table, RGB
        // values or palette indexes, does not matter.
        if (b.iUsage != DIB_RGB_COLORS && !(mono && b.iUsage == DIB_PAL_COLORS))
            return Fail(Format("the pattern's colours are of usage %u, not RGB values", b.iUsage));
        std::vector<BYTE> packed;
        uint64_t need = 0;
        if (!DibOf(r, b.offBmi, b.cbBmi, b.offBits, b.cbBits, packed, need))
            return false;
        BITMAPINFOHEADER hd;
        std::memcpy(&hd, packed.data(), sizeof hd);
        // Only uncompressed patterns are taken, and a monochrome one must be 1 bit a pixel.
        if (hd.biCompression != BI_RGB || (mono && hd.biBitCount != 1))
            return Fail(Format("a pattern of %u bits in compression %u", hd.biBitCount, hd.biCompression));
        const size_t colours = hd.biBitCount <= 8 ? (hd.biClrUsed ? hd.biClrUsed : (1u << hd.biBitCount)) : 0;
        // This trims the copy to the header and its colours, dropping the spare colour DibOf added
        // and anything else up to cbBmi, so the bits can follow straight after.
        packed.resize(hd.biSize + colours * sizeof(RGBQUAD));
        if (mono && colours >= 2) {
            // The colours are those of the context when the brush is made, not when it is
            // selected. Index 0 takes the text colour, index 1 the background, stored blue first
            // as RGBQUAD wants.
            const COLORREF ink[2] = {dc->textColor, dc->backColor};
            for (int i = 0; i < 2; ++i) {
                const RGBQUAD q{GetBValue(ink[i]), GetGValue(ink[i]), GetRValue(ink[i]), 0};
                std::memcpy(packed.data() + hd.biSize + i * sizeof q, &q, sizeof q);
            }
        }
        // need was checked against cbBits by DibOf, so this copies only bytes inside the record.
        packed.insert(packed.end(), r.p + b.offBits, r.p + b.offBits + need);
        handles[b.ihBrush] = CreateDIBPatternBrushPt(packed.data(), DIB_RGB_COLORS);
        return handles[b.ihBrush] || Fail("the pattern is not one this layer draws");
    }

    // CREATEBRUSHINDIRECT: the hatches 0 to 5 as they are; the solid hatch values of the EMF
    // format (6 and 7 the brush's colour, 8 and 9 the text colour, 10 and 11 the background)
    // as solid brushes. Another hatch is passed over: selecting it keeps the brush there was.
    bool Brush(const Rec& r)
    {
        EMRCREATEBRUSHINDIRECT p;
        if (!r.Get(0, p) || !Handle(p.ihBrush, true))
            return why.empty() ? Fail("too short") : false;
        // The top byte of the colour is cleared before it becomes a COLORREF.
        LOGBRUSH b{p.lb.lbStyle, p.lb.lbColor & 0xFFFFFF, p.lb.lbHatch};
        if (b.lbStyle == BS_HATCHED && b.lbHatch > HS_DIAGCROSS) {
            // A hatch above 11 leaves its slot empty (Handle released anything there), and a later
            // SELECTOBJECT of it keeps the current brush.
            if (b.lbHatch > 11)
                return Fail(Format("hatch %u is not one of the EMF format's; the brush is passed over", p.lb.lbHatch));
            b.lbStyle = BS_SOLID;
            if (b.lbHatch >= 8)
                b.lbColor = b.lbHatch >= 10 ? dc->backColor : dc->textColor;
        }
        // Any other style, pattern styles included, is drawn as a solid brush of the record's
        // colour.
        if (b.lbStyle != BS_SOLID && b.lbStyle != BS_NULL && b.lbStyle != BS_HATCHED)
            b.lbStyle = BS_SOLID;
        handles[p.ihBrush] = CreateBrushIndirect(&b);
        return true;
    }

    // ARC, CHORD, PIE: the box, then the start and end points.
    bool ArcOf(const Rec& r, DWORD type)
    {
        EMRARC a;
        if (!r.Get(0, a))
            return Fail("the record is too short for its box and points");
        const RECTL& b = a.rclBox;
        // The three record kinds share one layout, so only the function differs.
        BOOL (*draw)(HDC, int, int, int, int, int, int, int, int) = type == EMR_ARC ? Arc : type == EMR_CHORD ? Chord : Pie;
        return draw(h, b.left, b.top, b.right, b.bottom, a.ptlStart.x, a.ptlStart.y, a.ptlEnd.x, a.ptlEnd.y) ||
               Fail("the figure was refused");
    }

    bool Select(DWORD index)
    {
        // Indexes with the stock flag name a stock object rather than a table slot; an unknown
        // stock number fails.
        if (index & ENHMETA_STOCK_OBJECT) {
            HGDIOBJ o = GetStockObject(int(index & ~ENHMETA_STOCK_OBJECT));
            if (!o)
                return Fail(Format("no stock object %u", index & ~ENHMETA_STOCK_OBJECT));
            SelectObject(h, o);
            return true;
        }
        if (!Handle(index, false))
            return false;
        // An empty slot holds an object that playback passed over or that was deleted; selecting
        // it changes nothing and does not fail.
        if (!handles[index])
            return true;  // an object of a kind playback passed over
        return SelectObject(h, handles[index]) || Fail(Format("object %u cannot be selected", index));
    }

    bool Clip(const Rec& r)
    {
        // The fixed part is 16 bytes: a record without a region (back to no clip) ends there.
        struct {
            DWORD cbRgnData, iMode;
        } c;
        // The region's byte count and the combine mode follow the 8-byte EMR header and a 16-byte
        // bounds rectangle.
        if (!r.Get(8, c))
            return Fail("the record is too short for a clip");
        if (c.cbRgnData == 0) {
            // No region: back to the clip playback began with.
            ExtSelectClipRgn(h, nullptr, RGN_COPY);
            if (baseHasClip) {
                LimitClip();
            }
            return true;
        }
        RGNDATAHEADER rh;
        // The region data must fit both the record and its own stated size, and it must hold at
        // least its 32-byte header.
        if (!r.Holds(16, c.cbRgnData, 1) || c.cbRgnData < sizeof rh || !r.Get(16, rh))
            return Fail("the clip's region lies outside the record");
        // Rectangles are 16 bytes each after the header. For example, cbRgnData of 64 leaves room
        // for at most (64 - 32) / 16 = 2.
        if (!r.Holds(16 + sizeof rh, rh.nCount, sizeof(RECTL)) || uint64_t(rh.nCount) * 16 > c.cbRgnData - sizeof rh)
            return Fail(Format("%u clip rectangles do not fit in the region of %u bytes", rh.nCount, c.cbRgnData));
        // Region rectangles are in the reference device's pixels: through the playback's
        // placement into this context's pixels.
        const Affine& a = dc->space.outer;
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        for (DWORD i = 0; i < rh.nCount; ++i) {
            RECTL rc;
            std::memcpy(&rc, r.p + 16 + sizeof rh + 16 * i, 16);
            // Only the outer placement applies, not the file's world transform. With m11 2 and dx
            // 10, a rectangle from x 0 to 5 becomes 10 to 20. min and max keep the rectangle right
            // side up when the placement flips it.
            const double x0 = a.m11 * rc.left + a.m21 * rc.top + a.dx, y0 = a.m12 * rc.left + a.m22 * rc.top + a.dy;
            const double x1 = a.m11 * rc.right + a.m21 * rc.bottom + a.dx,
                         y1 = a.m12 * rc.right + a.m22 * rc.bottom + a.dy;
            auto L = [](double v) { return DevRound(v); };
            HRGN one = CreateRectRgn(L(std::min(x0, x1)), L(std::min(y0, y1)), L(std::max(x0, x1)), L(std::max(y0, y1)));
            CombineRgn(region, region, one, RGN_OR);
            DeleteObject(one);
        }
        const int mode = int(c.iMode);
        int result = 0;
        // A copy would replace the base clip, so it is narrowed again afterwards. The other modes
        // combine with a clip that is already within the base.
        if (mode == RGN_COPY) {
            result = ExtSelectClipRgn(h, region, RGN_COPY);
            LimitClip();
        } else {
            result = ExtSelectClipRgn(h, region, mode);
        }
        DeleteObject(region);
        return result != 0 || Fail(Format("clip mode %u is not one this layer combines", c.iMode));
    }

    // Plays one record; false (with why) when it is damaged or its call refused it.
    bool Play(const Rec& r, DWORD type)
    {
        DWORD v = 0;
        EMRSETEXTEX ext;
        switch (type) {
        // These records change nothing this layer draws, so they pass without reading their
        // contents.
        case EMR_GDICOMMENT:
        case EMR_SETICMMODE:
        case EMR_SETMAPPERFLAGS:
        case EMR_SETBRUSHORGEX:
            return true;  // nothing to draw here
        case EMR_SETARCDIRECTION:
            return (r.Get(8, v) && SetArcDirection(h, int(v))) || Fail(Format("arc direction %u", v));
        // Here and below, when the call's result is not tested only a short record fails.
        case EMR_SETROP2: return r.Get(8, v) ? (SetROP2(h, int(v)), true) : Fail("too short");
        case EMR_SETMAPMODE:
            return (r.Get(8, v) && SetMapMode(h, int(v))) || Fail(Format("mapping mode %u", v));
        case EMR_SETWINDOWEXTEX:
        case EMR_SETVIEWPORTEXTEX:
        case EMR_SETWINDOWORGEX:
        // The four records share one layout, two LONGs after the EMR, so all of them are read
        // through EMRSETEXTEX.
        case EMR_SETVIEWPORTORGEX: {
            if (!r.Get(0, ext))
                return Fail("the record is too short for its values");
            BOOL ok = type == EMR_SETWINDOWEXTEX     ? SetWindowExtEx(h, ext.cx, ext.cy, nullptr)
                      : type == EMR_SETVIEWPORTEXTEX ? SetViewportExtEx(h, ext.cx, ext.cy, nullptr)
                      : type == EMR_SETWINDOWORGEX   ? SetWindowOrgEx(h, ext.cx, ext.cy, nullptr)
                                                     : SetViewportOrgEx(h, ext.cx, ext.cy, nullptr);
            return ok || Fail(Format("the extent %d x %d is refused", unsigned(ext.cx), unsigned(ext.cy)));
        }
        case EMR_SETBKMODE: return (r.Get(8, v) && SetBkMode(h, int(v))) || Fail(Format("background mode %u", v));
        case EMR_SETPOLYFILLMODE: return (r.Get(8, v) && SetPolyFillMode(h, int(v))) || Fail(Format("fill mode %u", v));
        case EMR_SETSTRETCHBLTMODE: return r.Get(8, v) ? (SetStretchBltMode(h, int(v)), true) : Fail("too short");
        case EMR_SETTEXTALIGN: return r.Get(8, v) ? (SetTextAlign(h, v), true) : Fail("too short");
        case EMR_SETTEXTCOLOR: return r.Get(8, v) ? (SetTextColor(h, v & 0xFFFFFF), true) : Fail("too short");
        case EMR_SETBKCOLOR: return r.Get(8, v) ? (SetBkColor(h, v & 0xFFFFFF), true) : Fail("too short");
        case EMR_SETMITERLIMIT: {
            float f = 0;
            if (!r.Get(8, f))
                return Fail("too short");
            // A value that is not finite or below 1 is read again as an integer. For example, a
            // stored whole 10 reads as a tiny float, and its integer reading gives 10. The result
            // is then held between 1 and 1000.
            if (!(f >= 1) || !std::isfinite(f)) {
                r.Get(8, v);  // some writers store a whole number
                f = float(std::min<DWORD>(v, 1000));
            }
            // A refused value fails without a reason, and PlayRecords reports it as a failed call.
            return SetMiterLimit(h, std::clamp(f, 1.0f, 1000.0f), nullptr) != 0;
        }
        case EMR_MOVETOEX:
        case EMR_LINETO: {
            POINTL p;
            if (!r.Get(8, p))
                return Fail("the record is too short for its point");
            return type == EMR_MOVETOEX ? MoveToEx(h, p.x, p.y, nullptr) != 0 : LineTo(h, p.x, p.y) != 0;
        }
        case EMR_SETPIXELV: {
            EMRSETPIXELV s;
            if (!r.Get(0, s))
                return Fail("the record is too short for its pixel");
            SetPixel(h, s.ptlPixel.x, s.ptlPixel.y, s.crColor & 0xFFFFFF);
            return true;
        }
        case EMR_SAVEDC:
            ++saves;
            return SaveDC(h) != 0;
        case EMR_RESTOREDC: {
            LONG rel = 0;
            if (!r.Get(8, rel))
                return Fail("too short");
            // Only the file's own saves: the context's state from before playback stays.
            if (rel >= 0 || -int64_t(rel) > saves)
                return Fail(rel >= 0 ? Format("restores to level %u, not back from the last save", unsigned(rel))
                                     : Format("restores %u levels of %u saved", unsigned(-int64_t(rel)), unsigned(saves)));
            saves += rel;
            return RestoreDC(h, rel) != 0;
        }
        case EMR_SETWORLDTRANSFORM:
        case EMR_MODIFYWORLDTRANSFORM: {
            XFORM x;
            if (!r.Get(8, x))
                return Fail("the record is too short for its transform");
            if (type == EMR_SETWORLDTRANSFORM)
                return SetWorldTransform(h, &x) || Fail("the transform is refused");
            // The mode follows the 24-byte XFORM that starts at byte 8, so it sits at 32.
            return (r.Get(32, v) && ModifyWorldTransform(h, &x, v)) || Fail(Format("transform mode %u", v));
        }
        case EMR_SELECTOBJECT: return r.Get(8, v) ? Select(v) : Fail("too short");
        case EMR_DELETEOBJECT:
            if (!r.Get(8, v) || !Handle(v, false))
                return why.empty() ? Fail("too short") : false;
            ReleaseObject(v);
            return true;
        case EMR_CREATEPEN: {
            EMRCREATEPEN p;
            // The style is masked down to its basic style bits, and the width taken from
            // lopnWidth.x is held between 0 and 2^20.
            if (!r.Get(0, p) || !Handle(p.ihPen, true))
                return why.empty() ? Fail("too short") : false;
            handles[p.ihPen] = CreatePen(int(p.lopn.lopnStyle & PS_STYLE_MASK),
                                         int(std::clamp<LONG>(p.lopn.lopnWidth.x, 0, 1 << 20)), p.lopn.lopnColor & 0xFFFFFF);
            return true;
        }
        case EMR_EXTCREATEPEN: {
            EMREXTCREATEPEN p;
            if (!r.Get(0, p) || !Handle(p.ihPen, true))
                return why.empty() ? Fail("too short") : false;
            LOGBRUSH b{p.elpBrushStyle, p.elpColor & 0xFFFFFF, p.elpHatch};
            // Hatched and pattern brush styles become solid, so the pen draws in the record's
            // colour.
            if (b.lbStyle != BS_SOLID && b.lbStyle != BS_NULL)
                b.lbStyle = BS_SOLID;  // pattern pens draw in their colour
            handles[p.ihPen] = ExtCreatePen(p.elpPenStyle, p.elpWidth, &b, 0, nullptr);
            return true;
        }
        case EMR_CREATEBRUSHINDIRECT: return Brush(r);
        case EMR_CREATEMONOBRUSH: return PatternBrush(r, true);
        case EMR_CREATEDIBPATTERNBRUSHPT: return PatternBrush(r, false);
        case EMR_EXTCREATEFONTINDIRECTW: {
            EMREXTCREATEFONTINDIRECTW p;
            if (!r.Get(0, p) || !Handle(p.ihFont, true))
                return why.empty() ? Fail("the record is too short for its font") : false;
            // The font height is held within ±2^20 before the font is made.
            p.elfw.lfHeight = std::clamp<LONG>(p.elfw.lfHeight, -(1 << 20), 1 << 20);
            handles[p.ihFont] = CreateFontIndirectW(&p.elfw);
            return true;
        }
        case EMR_POLYBEZIER:
        case EMR_POLYGON:
        case EMR_POLYLINE:
        case EMR_POLYBEZIERTO:
        case EMR_POLYLINETO:
        case EMR_POLYBEZIER16:
        case EMR_POLYGON16:
        case EMR_POLYLINE16:
        case EMR_POLYBEZIERTO16:
        case EMR_POLYLINETO16: return Poly(r, type);
        case EMR_POLYPOLYGON: return PolyPoly(r, true, false);
        case EMR_POLYPOLYGON16: return PolyPoly(r, true, true);
        case EMR_POLYPOLYLINE: return PolyPoly(r, false, false);
        case EMR_POLYPOLYLINE16: return PolyPoly(r, false, true);
        case EMR_RECTANGLE:
        case EMR_ELLIPSE:
        case EMR_ROUNDRECT: {
            // The box follows the 8-byte EMR header.
            RECTL b;
            if (!r.Get(8, b))
                return Fail("the record is too short for its box");
            return (type == EMR_ELLIPSE ? Ellipse(h, b.left, b.top, b.right, b.bottom)
                                        : Rectangle(h, b.left, b.top, b.right, b.bottom)) != 0;
        }
        case EMR_ARC:
        case EMR_CHORD:
        case EMR_PIE: return ArcOf(r, type);
        case EMR_BEGINPATH: return BeginPath(h) != 0;
        case EMR_ENDPATH: return EndPath(h) || Fail("no path is open");
        case EMR_CLOSEFIGURE: return CloseFigure(h) || Fail("no path is open");
        case EMR_ABORTPATH: return AbortPath(h) != 0;
        case EMR_FILLPATH: return FillPath(h) || Fail("the path is still open");
        case EMR_STROKEPATH: return StrokePath(h) || Fail("the path is still open");
        case EMR_STROKEANDFILLPATH: return StrokeAndFillPath(h) || Fail("the path is still open");
        case EMR_SELECTCLIPPATH:
            if (!r.Get(8, v))
                return Fail("too short");
            if (!SelectClipPath(h, int(v)))
                return Fail(Format("clip mode %u for a path", v));
            return true;
        case EMR_INTERSECTCLIPRECT: {
            RECTL b;
            if (!r.Get(8, b))
                return Fail("the record is too short for its rectangle");
            return IntersectClipRect(h, b.left, b.top, b.right, b.bottom) != 0;
        }
        case EMR_EXTSELECTCLIPRGN: return Clip(r);
        case EMR_EXTTEXTOUTA: return Text(r, false);
        case EMR_EXTTEXTOUTW: return Text(r, true);
        case EMR_STRETCHDIBITS: return Dib(r);
        // Unreachable from PlayRecords, which plays only the types Known accepts.
        default: return false;
        }
    }

    // Exactly the types Play handles. Other types are counted as unknown and skipped rather than
    // failed, so the set must match Play's cases.
    static bool Known(DWORD type)
    {
        static const std::set<DWORD> known = {
            EMR_GDICOMMENT, EMR_SETICMMODE, EMR_SETMAPPERFLAGS, EMR_SETBRUSHORGEX, EMR_SETARCDIRECTION, EMR_SETROP2,
            EMR_SETMAPMODE, EMR_SETWINDOWEXTEX, EMR_SETVIEWPORTEXTEX, EMR_SETWINDOWORGEX, EMR_SETVIEWPORTORGEX,
            EMR_SETBKMODE, EMR_SETPOLYFILLMODE, EMR_SETSTRETCHBLTMODE, EMR_SETTEXTALIGN, EMR_SETTEXTCOLOR,
            EMR_SETBKCOLOR, EMR_SETMITERLIMIT, EMR_MOVETOEX, EMR_LINETO, EMR_SETPIXELV, EMR_SAVEDC, EMR_RESTOREDC,
            EMR_SETWORLDTRANSFORM, EMR_MODIFYWORLDTRANSFORM, EMR_SELECTOBJECT, EMR_DELETEOBJECT, EMR_CREATEPEN,
            EMR_EXTCREATEPEN, EMR_CREATEBRUSHINDIRECT, EMR_EXTCREATEFONTINDIRECTW, EMR_POLYBEZIER, EMR_POLYGON,
            EMR_POLYLINE, EMR_POLYBEZIERTO, EMR_POLYLINETO, EMR_POLYBEZIER16, EMR_POLYGON16, EMR_POLYLINE16,
            EMR_POLYBEZIERTO16, EMR_POLYLINETO16, EMR_POLYPOLYGON, EMR_POLYPOLYGON16, EMR_POLYPOLYLINE,
            EMR_POLYPOLYLINE16, EMR_RECTANGLE, EMR_ELLIPSE, EMR_ROUNDRECT, EMR_BEGINPATH, EMR_ENDPATH,
            EMR_CLOSEFIGURE, EMR_ABORTPATH, EMR_FILLPATH, EMR_STROKEPATH, EMR_STROKEANDFILLPATH, EMR_SELECTCLIPPATH,
            EMR_INTERSECTCLIPRECT, EMR_EXTSELECTCLIPRGN, EMR_EXTTEXTOUTA, EMR_EXTTEXTOUTW, EMR_STRETCHDIBITS,
            EMR_ARC, EMR_CHORD, EMR_PIE, EMR_CREATEMONOBRUSH, EMR_CREATEDIBPATTERNBRUSHPT,
        };
        return known.count(type) != 0;
    }
};

// A rectangle in double precision, used for the frame and the drawn extent in reference pixels.
struct Box {
    double l = 0, t = 0, r = 0, b = 0;
    // A side narrower than 1e-6, or a NaN side (which fails the >= test), makes the box empty.
    bool Empty() const { return !(r - l >= 1e-6) || !(b - t >= 1e-6); }
    // True only when the boxes overlap with some area; boxes that merely touch do not meet.
    bool Meets(const Box& o) const { return l < o.r && o.l < r && t < o.b && o.t < b; }
};

// What the picture is placed by: its frame (hundredths of a millimetre) in the reference
// device's pixels, or without a frame its bounds; false when it has neither.
bool FrameOf(const ENHMETAHEADER& hd, Box& out)
{
    // Each of the four header sizes must be positive, because they are used as divisors here and
    // in PlayRecords.
    if (hd.szlDevice.cx <= 0 || hd.szlDevice.cy <= 0 || hd.szlMillimeters.cx <= 0 || hd.szlMillimeters.cy <= 0)
        return false;
    // Reference pixels per hundredth of a millimetre. For example, 1920 pixels over 508 mm gives
    // 1920 / 50800 ≈ 0.0378, so a frame right of 25400 maps to 960 pixels.
    const double kx = double(hd.szlDevice.cx) / (hd.szlMillimeters.cx * 100.0);
    const double ky = double(hd.szlDevice.cy) / (hd.szlMillimeters.cy * 100.0);
    out = Box{hd.rclFrame.left * kx, hd.rclFrame.top * ky, hd.rclFrame.right * kx, hd.rclFrame.bottom * ky};
    if (out.Empty())
        out = Box{double(hd.rclBounds.left), double(hd.rclBounds.top), hd.rclBounds.right + 1.0, hd.rclBounds.bottom + 1.0};
    return !out.Empty();
}

// The box of reference pixels mapped onto the device rectangle.
bool Placement(const Box& from, const RECT& device, Affine& out)
{
    out = Affine{};
    // Scale, then offset, maps one box's corners onto the other's. For example, (0, 0)-(100, 50)
    // onto (10, 10)-(210, 110) gives m11 = m22 = 2 and dx = dy = 10. A box of zero width gives
    // infinities, and the call returns false.
    out.m11 = (double(device.right) - device.left) / (from.r - from.l);
    out.m22 = (double(device.bottom) - device.top) / (from.b - from.t);
    out.dx = device.left - from.l * out.m11;
    out.dy = device.top - from.t * out.m22;
    return std::isfinite(out.m11) && std::isfinite(out.m22) && std::isfinite(out.dx) && std::isfinite(out.dy);
}

// Plays the records onto the context, placed by `place`, from the defaults; the context's
// own state comes back afterwards.
void PlayRecords(HDC h, DC* dc, const Metafile& m, const Affine& place, test::MetafileReport& report)
{
    const ENHMETAHEADER& hd = m.header;
    // Everything the file changes, selections included, comes back when this level is restored at
    // the end.
    const int level = SaveDC(h);
    // The clip in force now is copied as the bound that every clip the file selects must stay
    // within.
    Player p{h, dc, m, report, std::vector<HGDIOBJ>(std::max<size_t>(hd.nHandles, 1), nullptr), dc->clip,
             dc->hasClip};
    // The file draws from the defaults, in the reference device's pixels, placed by the frame.
    dc->space = DcSpace{};
    dc->space.graphicsMode = GM_ADVANCED;
    dc->space.outer = place;
    // The metric mapping modes use the reference device's pixels per millimetre; FrameOf has
    // ensured both divisors are positive.
    dc->space.pxPerMmX = double(hd.szlDevice.cx) / hd.szlMillimeters.cx;
    dc->space.pxPerMmY = double(hd.szlDevice.cy) / hd.szlMillimeters.cy;
    dc->org = POINT{0, 0};
    dc->cur = POINT{0, 0};
    dc->inPath = dc->figureOpen = false;
    dc->path.clear();
    SelectObject(h, GetStockObject(BLACK_PEN));
    SelectObject(h, GetStockObject(WHITE_BRUSH));
    SelectObject(h, GetStockObject(DEFAULT_GUI_FONT));
    dc->textColor = 0, dc->backColor = 0xFFFFFF, dc->bkMode = OPAQUE;
    const size_t end = m.bytes.size();
    size_t at = 0;
    uint32_t index = 0;
    while (true) {
        // Since each record's size is checked to fit before `at` moves on, `at` never passes
        // `end`, and this subtraction cannot wrap.
        if (end - at < sizeof(EMR)) {
            if (report.problem.empty())
                report.problem = Format("the metafile ends after %u records without its end record (%u of %u bytes)",
                                        index, unsigned(end), hd.nBytes);
            break;
        }
        EMR e;
        std::memcpy(&e, m.bytes.data() + at, sizeof e);
        // A size below 8, not a multiple of 4, or past the data ends playback. Its message
        // replaces any earlier problem.
        if (e.nSize < sizeof(EMR) || e.nSize % 4 || e.nSize > end - at) {
            report.problem = Format("record %u (type %u) at offset %u: its size %u", index, e.iType, unsigned(at), e.nSize) +
                             (e.nSize > end - at ? Format(" runs past the end of the data (%u bytes)", unsigned(end))
                                                 : std::string(" is not a whole number of words of at least 8"));
            break;
        }
        ++report.records;
        const Rec r{m.bytes.data() + at, e.nSize};
        // The first record is the header, already checked when the metafile was made, so it is
        // skipped. A header anywhere later counts as failed.
        if (index == 0 || e.iType == EMR_HEADER) {
            if (index != 0) {
                ++report.failed;  // a second header
                if (report.problem.empty())
                    report.problem = Format("record %u (type %u) at offset %u: a header record among the records",
                                            index, e.iType, unsigned(at));
            }
        } else if (e.iType == EMR_EOF) {
            report.complete = true;
            break;
        } else if (!Player::Known(e.iType)) {
            ++report.unknown;
            ++report.unknownTypes[e.iType];
        } else {
            // Cleared so that a reason left by an earlier record cannot be reported for this one.
            p.why.clear();
            if (p.Play(r, e.iType)) {
                ++report.played;
            } else {
                ++report.failed;
                // Only the first failure's reason is kept; later ones are counted only.
                if (report.problem.empty())
                    report.problem = Format("record %u (type %u) at offset %u: ", index, e.iType, unsigned(at)) +
                                     (p.why.empty() ? std::string("the call it records failed") : p.why);
            }
        }
        at += e.nSize;
        ++index;
    }
    // A path the file left open is dropped before the context's own state comes back.
    if (dc->inPath)
        AbortPath(h);
    RestoreDC(h, level);
    // The file's objects are deleted only after RestoreDC, so none of them is still selected when
    // they go; slot 0 is always empty.
    for (DWORD i = 0; i < p.handles.size(); ++i)
        p.ReleaseObject(i);
}

// The reference pixels the records draw on, played once onto a recording surface that keeps
// what they draw within 2e6 pixels of the origin; empty when they draw nothing.
Box DrawnExtent(const Metafile& m)
{
    // Reference pixels within 2e6 of the origin are measured, which keeps coordinates within
    // DevClamp's range of 4e6.
    constexpr double kReach = 2e6;
    cairo_surface_t* s = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cairo_t* cr = cairo_create(s);
    // Not owned by the new context: cr is destroyed here after FreeDC.
    HDC h = MakeCairoDC(cr, RECT{-LONG(kReach), -LONG(kReach), LONG(kReach), LONG(kReach)}, nullptr);
    Affine shift;  // reference pixels onto the context, whose pixels start at -kReach
    // Adding kReach offsets the context's pixels, which start at -kReach, so the ink extents read
    // as reference pixels.
    shift.dx = shift.dy = kReach;
    // A report of its own, so the thread's report of the real playback is not touched.
    test::MetafileReport scratch;
    PlayRecords(h, DcOf(h), m, shift, scratch);
    FreeDC(h);
    cairo_destroy(cr);
    double x = 0, y = 0, w = 0, hh = 0;
    cairo_recording_surface_ink_extents(s, &x, &y, &w, &hh);
    cairo_surface_destroy(s);
    return Box{x, y, x + w, y + hh};
}

// Whether anything the records draw falls inside the frame (reference pixels): the records
// played once onto a picture of the frame at most kSide pixels a side, whose outermost pixels
// are not counted (a shape just outside may smear into them). A picture that takes no ink
// there may still have some inside, too small for it: DrawnExtent decides then.
bool DrawsInside(const Metafile& m, const Box& frame)
{
    constexpr double kSide = 256;
    // The larger side is scaled down to 256 pixels and never enlarged. For example, a frame of
    // 1000 by 500 gives k = 0.256 and a picture of 256 by 128.
    const double k = std::min(1.0, kSide / std::max(frame.r - frame.l, frame.b - frame.t));
    // At least 3 pixels a side, so one inner pixel remains once the border is left out.
    const int w = std::max(3, int(std::ceil((frame.r - frame.l) * k))), hh = std::max(3, int(std::ceil((frame.b - frame.t) * k)));
    // An alpha-only image starts fully transparent, so any non-zero byte is ink.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, hh);
    cairo_t* cr = cairo_create(s);
    HDC h = MakeCairoDC(cr, RECT{0, 0, w, hh}, nullptr);
    Affine onto;  // reference pixels onto the picture of the frame
    onto.m11 = onto.m22 = k;
    onto.dx = -frame.l * k, onto.dy = -frame.t * k;
    test::MetafileReport scratch;
    PlayRecords(h, DcOf(h), m, onto, scratch);
    FreeDC(h);
    cairo_destroy(cr);
    // Flushed before its bytes are read directly.
    cairo_surface_flush(s);
    const unsigned char* px = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    bool inked = false;
    // Row and column 0 and the last ones are skipped, because those border pixels are not counted.
    for (int y = 1; y + 1 < hh && !inked; ++y)
        for (int x = 1; x + 1 < w && !inked; ++x)
            inked = px[size_t(y) * size_t(stride) + size_t(x)] != 0;
    cairo_surface_destroy(s);
    return inked;
}

}  // namespace
}  // namespace hxt::gdi

using namespace hxt::gdi;

extern "C" {

// Each call resets the thread's report, so on refusal it holds only this call's reason.
HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data)
{
    hxt::test::MetafileReport& report = hxt::test::t_report;
    report = {};
    auto refuse = [&](const std::string& why) -> HENHMETAFILE {
        report.problem = why;
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    };
    // At least kMinHeader bytes are required first, so the EMR and the header fields up to
    // szlMillimeters can be read without more checks.
    if (!data || size < kMinHeader)
        return refuse(Format("%u bytes are too few for a metafile header", size));
    ENHMETAHEADER hd{};
    EMR first;
    std::memcpy(&first, data, sizeof first);
    if (first.iType != EMR_HEADER)
        return refuse(Format("the first record is of type %u, not a metafile header", first.iType));
    // The header's own size must fit the data and be a whole number of words. A header shorter
    // than the struct has its missing fields zeroed below.
    if (first.nSize < kMinHeader || first.nSize % 4 || first.nSize > size)
        return refuse(Format("the header's size %u does not fit %u to %u bytes", first.nSize, unsigned(kMinHeader), size));
    std::memcpy(&hd, data, std::min<size_t>(first.nSize, sizeof hd));
    if (first.nSize < sizeof hd)
        std::memset(reinterpret_cast<BYTE*>(&hd) + first.nSize, 0, sizeof hd - first.nSize);
    if (hd.dSignature != ENHMETA_SIGNATURE)
        return refuse(Format("the signature is %08x, not that of an enhanced metafile", hd.dSignature));
    if (hd.nBytes < first.nSize)
        return refuse(Format("the metafile claims %u bytes, fewer than its header's %u", hd.nBytes, first.nSize));
    auto m = std::make_unique<Metafile>();
    // A metafile longer than its data was cut: what there is stays, and playback says so.
    m->bytes.assign(data, data + std::min<size_t>(size, hd.nBytes));
    m->header = hd;
    // Ownership passes to the live set; DeleteEnhMetaFile frees it.
    Metafile* p = m.release();
    std::lock_guard<std::mutex> hold(g_lock);
    Live().insert(p);
    return reinterpret_cast<HENHMETAFILE>(p);
}

UINT GetEnhMetaFileBits(HENHMETAFILE h, UINT size, BYTE* data)
{
    Metafile* m = MetafileOf(h);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // With no buffer, the call returns the size needed.
    if (!data)
        return UINT(m->bytes.size());
    // A buffer too small gets nothing rather than a part.
    if (size < m->bytes.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(data, m->bytes.data(), m->bytes.size());
    return UINT(m->bytes.size());
}

UINT GetEnhMetaFileHeader(HENHMETAFILE h, UINT size, ENHMETAHEADER* header)
{
    Metafile* m = MetafileOf(h);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // With no buffer, the full header size is returned. Otherwise at most `size` bytes are copied
    // and their count returned.
    if (!header)
        return sizeof(ENHMETAHEADER);
    const UINT n = std::min<UINT>(size, sizeof(ENHMETAHEADER));
    std::memcpy(header, &m->header, n);
    return n;
}

BOOL DeleteEnhMetaFile(HENHMETAFILE h)
{
    std::lock_guard<std::mutex> hold(g_lock);
    auto* m = reinterpret_cast<Metafile*>(h);
    // Erasing under the lock means a second delete of the same handle finds nothing and fails
    // instead of freeing twice.
    if (!Live().erase(m)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete m;
    return TRUE;
}

BOOL PlayEnhMetaFile(HDC h, HENHMETAFILE metafile, const RECT* rect)
{
    // This call's outcome replaces the thread's last report, which LastMetafileReport returns.
    hxt::test::MetafileReport& report = hxt::test::t_report;
    report = {};
    DC* dc = DcOf(h);
    Metafile* m = MetafileOf(metafile);
    if (!dc || !m || !rect) {
        report.problem = !dc ? "no such device context" : !m ? "no such metafile" : "no rectangle to play into";
        // A missing rectangle with a valid context and metafile is a bad parameter; anything else
        // here is a bad handle.
        SetLastError(!rect && dc && m ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const ENHMETAHEADER& hd = m->header;
    // The target rectangle through the context's own transform.
    Affine before = ToDevice(dc);
    auto X = [&](double x, double y) { return before.m11 * x + before.m21 * y + before.dx; };
    auto Y = [&](double x, double y) { return before.m12 * x + before.m22 * y + before.dy; };
    // The rectangle's two corners go through the context's logical-to-device transform and are
    // rounded to device pixels.
    const RECT device{DevRound(X(rect->left, rect->top)), DevRound(Y(rect->left, rect->top)),
                      DevRound(X(rect->right, rect->bottom)), DevRound(Y(rect->right, rect->bottom))};
    Box frame;
    Affine place;
    if (!FrameOf(hd, frame) || !Placement(frame, device, place)) {
        report.problem = "the metafile has neither a frame nor bounds to place it by";
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    // Some writers give the frame in their logical units: when nothing the records draw
    // falls inside it, the picture is placed by what they draw (measured only then).
    const Box drawn = DrawsInside(*m, frame) ? Box{} : DrawnExtent(*m);
    Affine byDrawn;
    // The drawn extent replaces the frame only when it is not empty, lies wholly outside the frame
    // and gives a finite placement.
    if (!drawn.Empty() && !drawn.Meets(frame) && Placement(drawn, device, byDrawn)) {
        place = byDrawn;
        auto at = [](const Box& b) {
            // Corners are held within ±2e9 before being made whole for the note.
            auto whole = [](double v) { return unsigned(LONG(std::clamp(v, -2e9, 2e9))); };
            return Format("(%d, %d)-(%d, %d)", whole(b.l), whole(b.t), whole(b.r), whole(b.b));
        };
        report.note = "nothing the records draw falls inside the frame " + at(frame) + "; placed by what they draw, " +
                      at(drawn) + " in the reference device's pixels";
    }
    PlayRecords(h, dc, *m, place, report);
    // Drawing has already happened by now. A missing end record or any failed record still returns
    // FALSE, while skipped unknown types do not.
    if (!report.complete || report.failed) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
