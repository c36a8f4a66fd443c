// The form's picture played onto a device context: the EMF section read record by record,
// its pictures scaled into the page's printable area of a target rectangle, under the pens,
// brushes, modes and clip regions recorded around them. Everything is read with its size
// checked against the section; what does not fit ends the playback with 0.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "overlay/ovlform/formobject.h"
#include "overlay/ovlform/ovlform.h"
#include "overlay/raster/formraster.h"
#include "win/file.h"
#include "win/kernel.h"
#include "win/wingdi.h"
#include "win/wow.h"

namespace {

constexpr DWORD kRecordBuffer = 0x418800;  // the largest record played
constexpr DWORD kRecordHead = 12;           // type, size and the first field
constexpr DWORD kEmfHeadRead = 100;
constexpr DWORD kStockPenFirst = ENHMETA_STOCK_OBJECT | WHITE_PEN;
constexpr DWORD kStockPenLast = ENHMETA_STOCK_OBJECT | NULL_PEN;

// The pens or the brushes of one playback. Only `created` and `selected` are objects the
// player made; the context's own objects are never deleted.
struct OBJECTSLOT {
    HGDIOBJ initial;   // the context's own, kept at the first selection
    bool haveInitial;
    bool touched;      // one was created or displaced: the end record restores `initial`
    HGDIOBJ created;   // the last created, while alive
    DWORD index;       // its metafile index
    bool indexed;
    HGDIOBJ selected;  // the made object the context holds, if any
};

struct PLAYER {
    HDC dc;
    RECT target;
    double scaleX, scaleY;
    bool stop;
    OBJECTSLOT pen, brush;
    BYTE* record;  // the record buffer
    DWORD size;    // nSize of the record in it
};

// The last created object can no longer be selected: delete it unless it is selected.
BOOL Forget(OBJECTSLOT& s)
{
    s.indexed = false;
    BOOL ok = TRUE;
    if (s.created && s.created != s.selected)
        ok = DeleteObject(s.created);
    s.created = nullptr;  // when selected, it stays as `selected` until displaced
    return ok;
}

// Selects into the context and deletes what that displaces when the player made it.
BOOL SelectInto(PLAYER& p, OBJECTSLOT& s, HGDIOBJ object, bool made)
{
    HGDIOBJ old = SelectObject(p.dc, object);
    if (!old)
        return FALSE;
    if (!s.haveInitial && old != s.selected && old != s.created) {
        s.initial = old;
        s.haveInitial = true;
    }
    HGDIOBJ previous = s.selected;
    s.selected = made ? object : nullptr;
    if (old == object)
        return TRUE;
    if (old == previous && previous != s.created)
        return DeleteObject(old);
    return TRUE;
}

template <typename T>
T Field(const PLAYER& p, DWORD offset)
{
    T v;
    std::memcpy(&v, p.record + offset, sizeof v);
    return v;
}

// Records of at least `size` bytes only.
bool Holds(const PLAYER& p, DWORD size) { return p.size >= size; }

BOOL Pass(PLAYER&) { return TRUE; }

BOOL End(PLAYER& p)
{
    p.stop = true;
    BOOL ok = TRUE;
    for (OBJECTSLOT* s : {&p.pen, &p.brush}) {
        if (!s->touched || !s->haveInitial)
            continue;
        HGDIOBJ old = SelectObject(p.dc, s->initial);
        if (!old)
            ok = FALSE;
        HGDIOBJ selected = s->selected;
        s->selected = nullptr;
        if (selected && selected != s->created && !DeleteObject(selected))
            ok = FALSE;
        if (s->created && !DeleteObject(s->created))
            ok = FALSE;
        s->created = nullptr;
        s->indexed = false;
    }
    return ok;
}

BOOL BkMode(PLAYER& p) { return SetBkMode(p.dc, int(Field<DWORD>(p, 8))) != 0; }
BOOL Rop2(PLAYER& p) { return SetROP2(p.dc, int(Field<DWORD>(p, 8))) != 0; }
BOOL StretchMode(PLAYER& p) { return SetStretchBltMode(p.dc, int(Field<DWORD>(p, 8))) != 0; }
BOOL TextColor(PLAYER& p) { return SetTextColor(p.dc, Field<DWORD>(p, 8)) != CLR_INVALID; }
BOOL BkColor(PLAYER& p) { return SetBkColor(p.dc, Field<DWORD>(p, 8)) != CLR_INVALID; }

BOOL Select(PLAYER& p)
{
    DWORD index = Field<DWORD>(p, 8);
    if (index >= ENHMETA_STOCK_OBJECT && index <= kStockPenLast) {
        OBJECTSLOT& s = index >= kStockPenFirst ? p.pen : p.brush;
        s.touched = true;
        BOOL ok = SelectInto(p, s, GetStockObject(int(index & ~ENHMETA_STOCK_OBJECT)), false);
        return Forget(s) && ok;
    }
    for (OBJECTSLOT* s : {&p.pen, &p.brush})
        if (s->indexed && s->index == index) {
            s->touched = true;
            return SelectInto(p, *s, s->created, true);
        }
    return TRUE;  // a stock font or palette, a pattern brush or an object not played: passed over
}

// A new object at `index`: the older pen or brush of that index is gone from the metafile.
BOOL Reindexed(PLAYER& p, DWORD index)
{
    BOOL ok = TRUE;
    for (OBJECTSLOT* s : {&p.pen, &p.brush})
        if (s->indexed && s->index == index)
            ok = Forget(*s) && ok;
    return ok;
}

BOOL Created(PLAYER& p, OBJECTSLOT& s, DWORD index, HGDIOBJ object)
{
    if (!object)
        return FALSE;
    s.created = object;
    s.index = index;
    s.indexed = true;
    s.touched = true;
    return TRUE;
}

BOOL NewPen(PLAYER& p)
{
    if (!Holds(p, sizeof(EMRCREATEPEN)))
        return FALSE;
    EMRCREATEPEN r = Field<EMRCREATEPEN>(p, 0);
    if (!Reindexed(p, r.ihPen) || !Forget(p.pen))
        return FALSE;
    HPEN pen = CreatePen(int(r.lopn.lopnStyle), r.lopn.lopnWidth.x, r.lopn.lopnColor);
    return Created(p, p.pen, r.ihPen, pen);
}

BOOL NewBrush(PLAYER& p)
{
    if (!Holds(p, sizeof(EMRCREATEBRUSHINDIRECT)))
        return FALSE;
    EMRCREATEBRUSHINDIRECT r = Field<EMRCREATEBRUSHINDIRECT>(p, 0);
    if (!Reindexed(p, r.ihBrush) || !Forget(p.brush))
        return FALSE;
    LOGBRUSH lb{r.lb.lbStyle, r.lb.lbColor, r.lb.lbHatch};
    return Created(p, p.brush, r.ihBrush, CreateBrushIndirect(&lb));
}

// Objects that are not played (pattern brushes, fonts, palettes, extended pens) still take
// their metafile index.
BOOL OtherObject(PLAYER& p) { return Reindexed(p, Field<DWORD>(p, 8)); }

BOOL Clip(PLAYER& p)
{
    if (!Holds(p, offsetof(EMREXTSELECTCLIPRGN, RgnData)))
        return FALSE;
    DWORD regionSize = Field<DWORD>(p, 8);
    int mode = int(Field<DWORD>(p, 12));
    DWORD room = p.size - DWORD(offsetof(EMREXTSELECTCLIPRGN, RgnData));
    if (regionSize > room)
        return FALSE;
    if (regionSize == 0)
        return ExtSelectClipRgn(p.dc, nullptr, mode) != 0;
    HRGN region = ExtCreateRegion(nullptr, regionSize,
                                  reinterpret_cast<const RGNDATA*>(p.record + offsetof(EMREXTSELECTCLIPRGN, RgnData)));
    if (!region)
        return FALSE;
    int result = ExtSelectClipRgn(p.dc, region, mode);
    DeleteObject(region);
    return result != 0;
}

// Colours of a picture's table; 0 when the table does not fit in cbBmi bytes.
DWORD ColorCount(const BITMAPINFOHEADER& h, DWORD cbBmi)
{
    if (h.biBitCount > 8)
        return 0;
    ULONGLONG n = h.biClrUsed ? h.biClrUsed : 1u << h.biBitCount;
    if (n > 256 || h.biSize + n * sizeof(RGBQUAD) > cbBmi)
        return 0;
    return DWORD(n);
}

DWORD RowBytes(LONG width, WORD bits) { return DWORD((ULONGLONG(width) * bits + 31) / 32 * 4); }

bool RunLength(const BITMAPINFOHEADER& h)
{
    return (h.biCompression == BI_RLE8 && h.biBitCount == 8) || (h.biCompression == BI_RLE4 && h.biBitCount == 4);
}

// The picture of a STRETCHDIBITS record fits inside the record: header, colour table and
// every row of its bits, or for run-length codes, rows that decode into no more than the
// largest record.
bool PictureFits(const PLAYER& p, const EMRSTRETCHDIBITS& r, BITMAPINFOHEADER* h)
{
    if (r.offBmiSrc % 4 || r.cbBmiSrc < sizeof(BITMAPINFOHEADER) ||
        ULONGLONG(r.offBmiSrc) + r.cbBmiSrc > p.size || ULONGLONG(r.offBitsSrc) + r.cbBitsSrc > p.size)
        return false;
    std::memcpy(h, p.record + r.offBmiSrc, sizeof *h);
    WORD bits = h->biBitCount;
    if (h->biSize < sizeof *h || h->biSize > r.cbBmiSrc || (h->biCompression != BI_RGB && !RunLength(*h)) ||
        h->biPlanes != 1 || h->biWidth <= 0 || h->biHeight == 0 || h->biHeight == INT32_MIN)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    if (bits <= 8 && !ColorCount(*h, r.cbBmiSrc))
        return false;
    ULONGLONG rows = ULONGLONG(h->biHeight < 0 ? -LONGLONG(h->biHeight) : h->biHeight);
    if (RunLength(*h))
        return h->biHeight > 0 && ULONGLONG(RowBytes(h->biWidth, bits)) * rows <= kRecordBuffer;
    return ULONGLONG(RowBytes(h->biWidth, bits)) * rows <= r.cbBitsSrc;
}

// A run-length coded picture's rows, decoded into a block of their own (the caller frees
// it), and its header in the record made that of plain rows. NULL when the codes are
// damaged or no memory is left for the rows.
BYTE* Decoded(BYTE* info, const BYTE* codes, EMRSTRETCHDIBITS& r, BITMAPINFOHEADER& h)
{
    DWORD size = RowBytes(h.biWidth, h.biBitCount) * DWORD(h.biHeight);
    DWORD codesSize = h.biSizeImage && h.biSizeImage < r.cbBitsSrc ? h.biSizeImage : r.cbBitsSrc;
    auto* rows = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, size ? size : 1));
    if (!rows || !DecodeRle(h, codes, codesSize, rows, size)) {
        if (rows)
            GlobalFree(rows);
        return nullptr;
    }
    h.biCompression = BI_RGB;
    h.biSizeImage = size;
    std::memcpy(info, &h, sizeof h);
    r.cbBitsSrc = size;
    return rows;
}

// Reduces the picture three times in each direction, in place, to 24 bits: each pixel the
// truncated mean of the 3 x 3 block it replaces; leftover columns and rows are dropped.
// Every reduced pixel is written at or before the first byte of the block it was read from,
// so no unread source byte is overwritten. FALSE when an 8-bit pixel lies outside its table.
bool Reduce(BYTE* info, BYTE* bits, EMRSTRETCHDIBITS& r, BITMAPINFOHEADER& h)
{
    const BYTE* table = info + h.biSize;
    DWORD colors = h.biBitCount == 8 ? ColorCount(h, r.cbBmiSrc) : 0;
    LONG rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    LONG outW = h.biWidth / 3, outH = rows / 3;
    DWORD inStride = RowBytes(h.biWidth, h.biBitCount), outStride = RowBytes(outW, 24);
    DWORD pixelBytes = h.biBitCount / 8;
    for (LONG y = 0; y < outH; ++y) {
        BYTE* out = bits + size_t(y) * outStride;
        for (LONG x = 0; x < outW; ++x) {
            DWORD sum[3] = {0, 0, 0};
            for (LONG dy = 0; dy < 3; ++dy) {
                const BYTE* row = bits + size_t(3 * y + dy) * inStride;
                for (LONG dx = 0; dx < 3; ++dx) {
                    const BYTE* px = row + size_t(3 * x + dx) * pixelBytes;
                    if (colors) {
                        if (*px >= colors)
                            return false;
                        px = table + size_t(*px) * sizeof(RGBQUAD);
                    }
                    for (int c = 0; c < 3; ++c)
                        sum[c] += px[c];
                }
            }
            for (int c = 0; c < 3; ++c)
                out[3 * x + c] = BYTE(sum[c] / 9);
        }
        std::memset(out + 3 * size_t(outW), 0, outStride - 3 * DWORD(outW));
    }
    h.biWidth = outW;
    h.biHeight = h.biHeight < 0 ? -outH : outH;
    h.biBitCount = 24;
    h.biClrUsed = 0;
    h.biClrImportant = 0;
    h.biSizeImage = outStride * DWORD(outH);
    std::memcpy(info, &h, sizeof h);
    r.xSrc /= 3;
    r.ySrc /= 3;
    r.cxSrc /= 3;
    r.cySrc /= 3;
    return true;
}

// v × scale truncated toward zero; FALSE when it leaves the 32-bit range.
bool Scaled(LONGLONG v, double scale, LONG* out)
{
    double d = double(v) * scale;
    if (!(d > -2147483648.0 && d < 2147483648.0))
        return false;
    *out = LONG(d);
    return true;
}

bool Fits(LONGLONG v) { return v >= INT32_MIN && v <= INT32_MAX; }

BOOL Picture(PLAYER& p)
{
    if (!Holds(p, sizeof(EMRSTRETCHDIBITS)))
        return FALSE;
    EMRSTRETCHDIBITS r = Field<EMRSTRETCHDIBITS>(p, 0);
    BITMAPINFOHEADER h;
    if (!PictureFits(p, r, &h))
        return FALSE;
    LONG x0, y0, x1, y1;
    if (!Scaled(r.xDest, p.scaleX, &x0) || !Scaled(r.yDest, p.scaleY, &y0) ||
        !Scaled(LONGLONG(r.xDest) + r.cxDest, p.scaleX, &x1) || !Scaled(LONGLONG(r.yDest) + r.cyDest, p.scaleY, &y1))
        return FALSE;  // a destination beyond any device
    LONGLONG left = LONGLONG(p.target.left) + x0, top = LONGLONG(p.target.top) + y0;
    LONGLONG width = LONGLONG(x1) - x0, height = LONGLONG(y1) - y0;
    if (!Fits(left) || !Fits(top) || !Fits(width) || !Fits(height))
        return FALSE;
    BYTE* info = p.record + r.offBmiSrc;
    BYTE* bits = p.record + r.offBitsSrc;
    // Run-length codes are decoded first: the reduction and the drawing take plain rows.
    BYTE* decoded = nullptr;
    if (RunLength(h) && !(decoded = Decoded(info, bits, r, h)))
        return FALSE;
    if (decoded)
        bits = decoded;
    BOOL ok = TRUE;
    LONGLONG rows = h.biHeight < 0 ? -LONGLONG(h.biHeight) : h.biHeight;
    bool reduced = height * 3 < rows && (h.biBitCount == 8 || h.biBitCount == 24);
    if (reduced && !Reduce(info, bits, r, h))
        ok = FALSE;
    else if (reduced && (h.biWidth == 0 || h.biHeight == 0))
        ok = TRUE;  // narrower or lower than one block: nothing is left
    else if (x1 != x0 && y1 != y0 && r.cxSrc != 0 && r.cySrc != 0) {
        int lines = StretchDIBits(p.dc, int(left), int(top), int(width), int(height), r.xSrc, r.ySrc, r.cxSrc,
                                  r.cySrc, bits, reinterpret_cast<const BITMAPINFO*>(info), r.iUsageSrc, r.dwRop);
        ok = lines != 0 && DWORD(lines) != GDI_ERROR;
    }
    if (decoded)
        GlobalFree(decoded);
    return ok;
}

using HANDLER = BOOL (*)(PLAYER&);

struct HANDLERENTRY {
    HANDLER handler;
    DWORD kind;
};

// One entry per kind from 2 to 104 (69 excepted), ended by a zero entry; kinds without an
// action of their own do nothing.
constexpr HANDLER Acting(DWORD kind)
{
    switch (kind) {
    case EMR_EOF: return End;
    case EMR_SETBKMODE: return BkMode;
    case EMR_SETROP2: return Rop2;
    case EMR_SETSTRETCHBLTMODE: return StretchMode;
    case EMR_SETTEXTCOLOR: return TextColor;
    case EMR_SETBKCOLOR: return BkColor;
    case EMR_SELECTOBJECT: return Select;
    case EMR_CREATEPEN: return NewPen;
    case EMR_CREATEBRUSHINDIRECT: return NewBrush;
    case 49:  // CREATEPALETTE
    case 82:  // EXTCREATEFONTINDIRECTW
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT:
    case 95:  // EXTCREATEPEN
        return OtherObject;
    case EMR_EXTSELECTCLIPRGN: return Clip;
    case EMR_STRETCHDIBITS: return Picture;
    default: return Pass;
    }
}

constexpr DWORD kFirstKind = 2, kLastKind = 104, kSkippedKind = 69;
constexpr size_t kHandlerCount = kLastKind - kFirstKind + 1;  // 102 kinds and the zero entry

struct HANDLERTABLE {
    HANDLERENTRY entries[kHandlerCount];
};

constexpr HANDLERTABLE MakeHandlers()
{
    HANDLERTABLE t{};
    size_t n = 0;
    for (DWORD kind = kFirstKind; kind <= kLastKind; ++kind)
        if (kind != kSkippedKind)
            t.entries[n++] = {Acting(kind), kind};
    t.entries[n] = {nullptr, 0};
    return t;
}

constexpr HANDLERTABLE kHandlers = MakeHandlers();

HANDLER HandlerOf(DWORD kind)
{
    for (const HANDLERENTRY* e = kHandlers.entries; e->kind; ++e)
        if (e->kind == kind)
            return e->handler;
    return nullptr;
}

// The page's printable area inside the outer rectangle; FALSE when the page sizes cannot
// scale (zero or negative page or printable sizes).
bool TargetOf(const FORMINFO1& fi, const RECT& outer, RECT* target)
{
    if (fi.wPageWidth <= 0 || fi.wPageHeight <= 0 || fi.wPrintableWidth <= 0 || fi.wPrintableHeight <= 0)
        return false;
    LONGLONG w = LONGLONG(outer.right) - outer.left, h = LONGLONG(outer.bottom) - outer.top;
    auto margin = [](LONGLONG part, LONGLONG size, LONGLONG page) {
        LONGLONG m = part * size / page;
        return m < 1 ? 1 : m;
    };
    LONGLONG left = margin(fi.wLeft, w, fi.wPageWidth);
    LONGLONG top = margin(fi.wTop, h, fi.wPageHeight);
    LONGLONG right = margin(LONGLONG(fi.wPageWidth) - fi.wPrintableWidth - fi.wLeft, w, fi.wPageWidth);
    LONGLONG bottom = margin(LONGLONG(fi.wPageHeight) - fi.wPrintableHeight - fi.wTop, h, fi.wPageHeight);
    LONGLONG t[4] = {outer.left + left, outer.top + top, outer.right - right, outer.bottom - bottom};
    for (LONGLONG v : t)
        if (v < INT32_MIN || v > INT32_MAX)
            return false;
    *target = RECT{LONG(t[0]), LONG(t[1]), LONG(t[2]), LONG(t[3])};
    return true;
}

// The file calls of the player: reads of exactly `size` bytes inside the EMF section.
struct SECTION {
    const FORMCORE* core;
    ULONGLONG at, end;
};

bool ReadExactly(SECTION& s, void* buffer, DWORD size)
{
    if (s.at + size > s.end)
        return false;
    if (size && s.core->io->read(s.core->file, buffer, size) != LONG(size))
        return false;
    s.at += size;
    return true;
}

bool Play(PLAYER& p, SECTION& s, const FORMINFO1& fi)
{
    BYTE head[kEmfHeadRead];
    if (!s.core->io->seek(s.core->file, DWORD(s.at)) || !ReadExactly(s, head, sizeof head))
        return false;
    ENHMETAHEADER h{};
    std::memcpy(&h, head, sizeof head);
    if (h.iType != EMR_HEADER || h.dSignature != ENHMETA_SIGNATURE || h.nSize < kEmfHeadRead ||
        h.nRecords == 0 || s.at - kEmfHeadRead + h.nSize > s.end)
        return false;
    s.at += h.nSize - kEmfHeadRead;
    if (!s.core->io->seek(s.core->file, DWORD(s.at)))
        return false;
    p.scaleX = double(LONGLONG(p.target.right) - p.target.left) / fi.wPrintableWidth;
    p.scaleY = double(LONGLONG(p.target.bottom) - p.target.top) / fi.wPrintableHeight;
    p.record = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, kRecordBuffer));
    if (!p.record)
        return false;
    bool ok = true;
    for (DWORD n = 1; n < h.nRecords && !p.stop; ++n) {
        if (!ReadExactly(s, p.record, kRecordHead)) {
            ok = false;
            break;
        }
        p.size = Field<DWORD>(p, 4);
        if (p.size > kRecordBuffer || p.size < kRecordHead ||
            !ReadExactly(s, p.record + kRecordHead, p.size - kRecordHead)) {
            ok = false;
            break;
        }
        HANDLER handler = HandlerOf(Field<DWORD>(p, 0));
        if (handler && !handler(p)) {
            ok = false;
            break;
        }
    }
    GlobalFree(p.record);
    return ok;
}

// Every way out of a playback: one that ended before its end record gives the context its
// own pen and brush back as the end record does, and whatever the player made that the
// context no longer holds is deleted.
void Release(PLAYER& p)
{
    if (!p.stop)
        End(p);
    for (OBJECTSLOT* s : {&p.pen, &p.brush}) {
        if (s->created && s->created != s->selected)
            DeleteObject(s->created);
        s->created = nullptr;
    }
}

}  // namespace

extern "C" {

BOOL WINAPI Form_PlayEMF(HFORM h, HDC dc, const RECT* rectangle)
{
    OVLFORM* form = AsForm(h);
    if (!form || form->core.created || !dc || !rectangle || !form->core.info1)
        return 0;
    const FORMCORE& core = form->core;
    if (core.header.dwEmfLength == 0)
        return 0;
    FORMINFO1 fi;
    std::memcpy(&fi, core.info1, sizeof fi);
    PLAYER p{};
    p.dc = dc;
    if (!TargetOf(fi, *rectangle, &p.target))
        return 0;
    // The data section is read from the file's position: keep it.
    HFILE file = HFILE(reinterpret_cast<intptr_t>(core.file));
    LONG position = _llseek(file, 0, FILE_CURRENT);
    if (position == HFILE_ERROR)
        return 0;
    SECTION s{&core, core.header.dwEmfOffset, ULONGLONG(core.header.dwEmfOffset) + core.header.dwEmfLength};
    bool ok = Play(p, s, fi);
    Release(p);
    if (_llseek(file, position, FILE_BEGIN) != position)
        ok = false;
    return ok ? 1 : 0;
}

BOOL WINAPI Form_PlayEMF16(HFORM h, WORD dc16, const RECT16* rectangle)
{
    if (!rectangle)
        return 0;
    HDC dc = static_cast<HDC>(WOWHandle32(dc16, WOW_TYPE_HDC));
    RECT r{rectangle->left, rectangle->top, rectangle->right, rectangle->bottom};
    return Form_PlayEMF(h, dc, &r);
}

}  // extern "C"
