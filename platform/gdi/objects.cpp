// GDI objects: pens, brushes, fonts, bitmaps, icons and regions, with the stock objects.
#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "eng_draw_control.h"
#include "gdi_internal.h"
#include "win/codepage.h"
#include "win/kernel.h"
#include "win/user.h"

namespace hxt::gdi {

namespace {

// Guards the set of live objects. Stock objects sit outside that set and are recognised by their
// address, so looking them up takes no lock.
std::mutex g_lock;
// Holds every object registered by Add and not yet freed by DeleteObject. AnyObj and DeleteObject
// check handles against it, so a deleted or unknown pointer is turned away without being
// dereferenced. Being a function-local static, it is built on first use.
std::set<GdiObject*>& Live()
{
    static std::set<GdiObject*> live;
    return live;
}

// Takes ownership from the unique_ptr and records the raw pointer, which itself serves as the
// handle. Only DeleteObject frees it later.
HGDIOBJ Add(std::unique_ptr<GdiObject> obj)
{
    GdiObject* p = obj.release();
    std::lock_guard<std::mutex> hold(g_lock);
    Live().insert(p);
    return p;
}

// Returns the stock object for an index from 0 to 17, and null outside that range. The table is
// one fixed static array, so stock handles keep stable addresses and IsStock can recognise them by
// range.
GdiObject* Stock(int index)
{
    static GdiObject stock[18] = {
        {ObjType::Brush, true, BS_SOLID, 0, RGB(255, 255, 255)}, {ObjType::Brush, true, BS_SOLID, 0, RGB(192, 192, 192)},
        {ObjType::Brush, true, BS_SOLID, 0, RGB(128, 128, 128)}, {ObjType::Brush, true, BS_SOLID, 0, RGB(64, 64, 64)},
        {ObjType::Brush, true, BS_SOLID, 0, RGB(0, 0, 0)},       {ObjType::Brush, true, BS_NULL, 0, 0},
        {ObjType::Pen, true, PS_SOLID, 1, RGB(255, 255, 255)},   {ObjType::Pen, true, PS_SOLID, 1, RGB(0, 0, 0)},
        {ObjType::Pen, true, PS_NULL, 0, 0},                     {ObjType::Pen, true, PS_NULL, 0, 0},
        {ObjType::Pen, true, PS_NULL, 0, 0},                     {ObjType::Pen, true, PS_NULL, 0, 0},
        {ObjType::Pen, true, PS_NULL, 0, 0},                     {ObjType::Font, true},
        {ObjType::Font, true},                                   {ObjType::Font, true},
        {ObjType::Font, true},                                   {ObjType::Font, true},
    };
    // The font entries need DefaultGuiFont, which is not a constant initialiser. call_once fills
    // them exactly once, even when the first calls come from several threads.
    static std::once_flag once;
    std::call_once(once, [] {
        // Table indices 13 through 17 are the five font entries.
        for (int i = 13; i < 18; ++i)
            stock[i].font = DefaultGuiFont();
    });
    if (index < 0 || index >= 18)
        return nullptr;
    return &stock[index];
}

// Tests whether the pointer lies inside the stock array. Calling Stock(0) also makes sure the
// table and its fonts exist before the comparison.
bool IsStock(HGDIOBJ object)
{
    GdiObject* first = Stock(0);
    auto* p = static_cast<GdiObject*>(object);
    return p >= first && p < first + 18;
}

}  // namespace

// Resolves a handle of any type. Stock handles are returned directly; other handles are returned
// only while they are still in the live set. A null, deleted or unknown handle gives null.
GdiObject* AnyObj(HGDIOBJ object)
{
    if (!object)
        return nullptr;
    if (IsStock(object))
        return static_cast<GdiObject*>(object);
    std::lock_guard<std::mutex> hold(g_lock);
    auto* p = static_cast<GdiObject*>(object);
    return Live().count(p) ? p : nullptr;
}

// Works like AnyObj but also requires the type to match. For example, a brush handle passed where
// a font is expected gives null, so FontOrDefault falls back to the default font.
GdiObject* Obj(HGDIOBJ object, ObjType type)
{
    GdiObject* p = AnyObj(object);
    return p && p->type == type ? p : nullptr;
}

}  // namespace hxt::gdi

namespace hxt::test {

// Counts the objects registered through Add that DeleteObject has not yet freed. Stock objects are
// never counted.
size_t LiveGdiObjects()
{
    std::lock_guard<std::mutex> hold(hxt::gdi::g_lock);
    return hxt::gdi::Live().size();
}

}  // namespace hxt::test

namespace hxt::gdi {

// Builds the default font: a negative lfHeight means a character height of 11 logical units under
// the LOGFONT convention, the weight is normal, and every other field is zero.
LOGFONTW DefaultGuiFont()
{
    LOGFONTW f{};
    f.lfHeight = -11;
    f.lfWeight = FW_NORMAL;
    const char16_t face[] = u"MS Shell Dlg";
    // sizeof face includes the terminating zero, so the copied name is terminated and well within
    // lfFaceName.
    std::memcpy(f.lfFaceName, face, sizeof face);
    return f;
}

// A null, deleted or non-font handle gives the default font instead of failing.
LOGFONTW FontOrDefault(HFONT font)
{
    GdiObject* f = Obj(font, ObjType::Font);
    return f ? f->font : DefaultGuiFont();
}

// Returns the cairo surface behind a bitmap or icon, and null for any other type. The object keeps
// ownership of the surface, so callers must not destroy it.
cairo_surface_t* SurfaceOf(HGDIOBJ object)
{
    GdiObject* p = AnyObj(object);
    if (!p || (p->type != ObjType::Bitmap && p->type != ObjType::Icon))
        return nullptr;
    // For a DIB section the bits vector is authoritative, and the surface is rebuilt from it on
    // every call. For example, an 8 bpp section with 256 colours gets a buffer of the header, 256
    // RGBQUADs and one spare entry.
    if (p->dib && p->surface) {
        // The application may have written the DIB's bits since: read them again.
        std::vector<BYTE> head(sizeof(BITMAPINFOHEADER) + p->palette.size() * sizeof(RGBQUAD) + sizeof(RGBQUAD));
        // The stored header has biSize set to sizeof(BITMAPINFOHEADER) by CreateDIBSection, so
        // SurfaceFromDib finds the palette copied directly after it.
        std::memcpy(head.data(), &p->dibHeader, sizeof(BITMAPINFOHEADER));
        if (!p->palette.empty())
            std::memcpy(head.data() + sizeof(BITMAPINFOHEADER), p->palette.data(), p->palette.size() * sizeof(RGBQUAD));
        cairo_surface_t* fresh =
            SurfaceFromDib(reinterpret_cast<const BITMAPINFO*>(head.data()), p->bits.data(), p->bits.size());
        // If the conversion fails, the previous surface is kept, so callers still get a usable
        // surface.
        if (fresh) {
            cairo_surface_destroy(p->surface);
            p->surface = fresh;
        }
    }
    return p->surface;
}

// Writes a surface's pixels back into a DIB section's bits (24 and 32 bits per pixel).
void StoreDibBits(GdiObject* p)
{
    // Only 24 and 32 bits per pixel are written back. Sections of any other depth, and objects
    // that are not DIB sections, are left unchanged.
    if (!p || !p->dib || !p->surface || (p->dibHeader.biBitCount != 24 && p->dibHeader.biBitCount != 32))
        return;
    // Flushes so that any pending cairo drawing reaches the pixel data before it is read.
    cairo_surface_flush(p->surface);
    int w = cairo_image_surface_get_width(p->surface), h = cairo_image_surface_get_height(p->surface);
    int stride = cairo_image_surface_get_stride(p->surface);
    const BYTE* src = cairo_image_surface_get_data(p->surface);
    int bytes = p->dibHeader.biBitCount / 8;
    // DIB rows are padded to 4 bytes. For example, a width of 3 at 24 bpp is 9 bytes, rounded up
    // to 12.
    size_t rowBytes = (size_t(w) * bytes + 3) & ~size_t(3);
    // A positive biHeight means the DIB is bottom-up, so surface row 0 is stored in the last DIB
    // row.
    bool bottomUp = p->dibHeader.biHeight > 0;
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(src + size_t(y) * stride);
        BYTE* dst = p->bits.data() + rowBytes * size_t(bottomUp ? h - 1 - y : y);
        for (int x = 0; x < w; ++x) {
            // An ARGB32 pixel read as a native uint32 has blue in its low byte, then green and
            // red, which matches the DIB's B,G,R byte order. Alpha is dropped, and the fourth byte
            // of a 32-bit pixel is written as zero.
            uint32_t v = row[x];
            dst[x * bytes] = BYTE(v);
            dst[x * bytes + 1] = BYTE(v >> 8);
            dst[x * bytes + 2] = BYTE(v >> 16);
            if (bytes == 4)
                dst[x * bytes + 3] = 0;
        }
    }
}

// Wraps the surface in a new bitmap object that takes over the caller's surface reference.
// DeleteObject destroys the surface along with the object.
HBITMAP BitmapFromSurface(cairo_surface_t* surface)
{
    auto obj = std::make_unique<GdiObject>();
    obj->type = ObjType::Bitmap;
    obj->surface = surface;
    return static_cast<HBITMAP>(Add(std::move(obj)));
}

// Does the same for icons. DestroyIcon or DeleteObject releases the surface.
HICON IconFromSurface(cairo_surface_t* surface)
{
    auto obj = std::make_unique<GdiObject>();
    obj->type = ObjType::Icon;
    obj->surface = surface;
    return static_cast<HICON>(Add(std::move(obj)));
}

// Converts an uncompressed DIB into a new opaque ARGB32 surface owned by the caller. It returns
// null for a bad header, an unsupported depth, too few bits, a colour table over 256 entries, or a
// cairo failure.
cairo_surface_t* SurfaceFromDib(const BITMAPINFO* info, const void* bitsIn, size_t bitsSize)
{
    if (!info || !bitsIn)
        return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // Width and height are each capped at 32768, and only BI_RGB, meaning uncompressed data, is
    // accepted.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biCompression != BI_RGB ||
        h.biWidth > 32768 || h.biHeight > 32768 || h.biHeight < -32768)
        return nullptr;
    int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return nullptr;
    int w = h.biWidth, hh = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // The row length is rounded up to 32 bits. For example, a width of 10 at 4 bpp is 40 bits,
    // which becomes 8 bytes.
    size_t rowBytes = ((size_t(w) * bpp + 31) / 32) * 4;
    // The bits must cover every row, so the reads below stay inside the caller's buffer.
    if (bitsSize < rowBytes * size_t(hh))
        return nullptr;
    // The colour table starts right after the header, located by biSize instead of by the size of
    // the struct.
    const RGBQUAD* colors = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(info) + h.biSize);
    // Palette depths use biClrUsed when it is nonzero, and otherwise 2 to the power of bpp. For
    // example, 4 bpp with biClrUsed 0 gives 16 colours.
    size_t ncolors = bpp <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << bpp)) : 0;
    if (ncolors > 256)
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, hh);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    BYTE* dst = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    const BYTE* bits = static_cast<const BYTE*>(bitsIn);
    for (int y = 0; y < hh; ++y) {
        // For a bottom-up DIB, output row y reads source row hh-1-y. For example, with hh 4, row 0
        // reads source row 3.
        const BYTE* row = bits + rowBytes * size_t(h.biHeight > 0 ? hh - 1 - y : y);
        uint32_t* out = reinterpret_cast<uint32_t*>(dst + size_t(y) * stride);
        for (int x = 0; x < w; ++x) {
            BYTE r = 0, g = 0, b = 0;
            if (bpp <= 8) {
                unsigned index = 0;
                if (bpp == 8)
                    index = row[x];
                else if (bpp == 4)
                    index = (row[x / 2] >> ((1 - x % 2) * 4)) & 0xF;
                else
                    index = (row[x / 8] >> (7 - x % 8)) & 1;
                // Indices beyond the colour table leave the pixel black.
                if (index < ncolors) {
                    r = colors[index].rgbRed;
                    g = colors[index].rgbGreen;
                    b = colors[index].rgbBlue;
                }
            } else if (bpp == 16) {
                // A 16 bpp pixel is read as little-endian 5-5-5, and each 5-bit field is scaled to
                // 0..255. For example, 31 gives 255 and 16 gives 131; the top bit is ignored.
                unsigned v = row[x * 2] | row[x * 2 + 1] << 8;
                r = BYTE(((v >> 10) & 31) * 255 / 31);
                g = BYTE(((v >> 5) & 31) * 255 / 31);
                b = BYTE((v & 31) * 255 / 31);
            } else {
                // At 24 and 32 bpp the bytes come in B,G,R order. The fourth byte of a 32-bit
                // pixel is ignored.
                int n = bpp / 8;
                b = row[x * n];
                g = row[x * n + 1];
                r = row[x * n + 2];
            }
            // Alpha is always 0xFF, so the premultiplied ARGB32 values equal the plain colours.
            out[x] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
        }
    }
    // Marks the surface dirty because its pixels were written directly rather than through cairo.
    cairo_surface_mark_dirty(s);
    return s;
}

// Reads a packed DIB, meaning the header, then the colour table, then the bits, all in one block
// of size bytes.
cairo_surface_t* SurfaceFromPackedDib(const void* data, size_t size)
{
    if (!data || size < sizeof(BITMAPINFOHEADER))
        return nullptr;
    BITMAPINFOHEADER h;
    // Copies the header out because data may not be aligned for a BITMAPINFOHEADER.
    std::memcpy(&h, data, sizeof h);
    if (h.biSize < sizeof h || h.biSize > size)
        return nullptr;
    size_t ncolors = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount)) : 0;
    if (ncolors > 256)
        return nullptr;
    // Computes where the pixel bits begin. For example, a 40-byte header at 8 bpp with biClrUsed 0
    // gives 40 + 256*4 = 1064.
    size_t offset = h.biSize + ncolors * sizeof(RGBQUAD);
    if (offset > size)
        return nullptr;
    // Copy the header and colours so that they are aligned for reading.
    std::vector<BYTE> head(offset + sizeof(RGBQUAD));
    std::memcpy(head.data(), data, offset);
    // Everything after offset is passed on as bits, and SurfaceFromDib checks that it covers every
    // row.
    return SurfaceFromDib(reinterpret_cast<const BITMAPINFO*>(head.data()), static_cast<const BYTE*>(data) + offset,
                          size - offset);
}

}  // namespace hxt::gdi

using namespace hxt::gdi;

extern "C" {

// The index goes straight into the stock table, so an out-of-range index returns null.
HGDIOBJ GetStockObject(int object) { return Stock(object); }

// Style and width are stored as given, without any checks.
HPEN CreatePen(int style, int width, COLORREF color)
{
    auto obj = std::make_unique<GdiObject>();
    obj->type = ObjType::Pen;
    obj->style = style;
    obj->width = width;
    obj->color = color;
    return static_cast<HPEN>(Add(std::move(obj)));
}

// Goes through CreateBrushIndirect, so every brush is built in one place.
HBRUSH CreateSolidBrush(COLORREF color)
{
    LOGBRUSH b{BS_SOLID, color, 0};
    return CreateBrushIndirect(&b);
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color)
{
    LOGBRUSH b{BS_HATCHED, color, ULONG_PTR(hatch)};
    return CreateBrushIndirect(&b);
}

// Builds a pattern brush from a packed DIB, accepting only DIB_RGB_COLORS. The pattern is stored
// as a surface owned by the brush.
HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage)
{
    BITMAPINFOHEADER h{};
    if (packedDib)
        std::memcpy(&h, packedDib, sizeof h);
    // The packed DIB's extent from its header: the header, its colours and its rows.
    const size_t colours = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount)) : 0;
    const size_t rows = size_t(h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight);
    const size_t stride = (size_t(std::max<LONG>(h.biWidth, 0)) * h.biBitCount + 31) / 32 * 4;
    // The caller gives no buffer length, so the size comes from the header itself, with biSize
    // capped at 1024. For example, an 8x8 image at 24 bpp with a 40-byte header has a stride of 24
    // and a size of 40 + 192 = 232.
    cairo_surface_t* s = packedDib && usage == DIB_RGB_COLORS && h.biSize >= sizeof h && h.biSize <= 1024 &&
                                 colours <= 256 && h.biHeight != INT32_MIN
                             ? SurfaceFromPackedDib(packedDib, h.biSize + colours * sizeof(RGBQUAD) + stride * rows)
                             : nullptr;
    // Every rejection is reported as ERROR_INVALID_PARAMETER.
    if (!s) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto obj = std::make_unique<GdiObject>();
    obj->type = ObjType::Brush;
    obj->style = BS_DIBPATTERN;
    obj->surface = s;
    return static_cast<HBRUSH>(Add(std::move(obj)));
}

// Copies the LOGBRUSH fields without checking the style or the hatch.
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush)
{
    if (!brush) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto obj = std::make_unique<GdiObject>();
    obj->type = ObjType::Brush;
    obj->style = int(brush->lbStyle);
    obj->color = brush->lbColor;
    obj->hatch = int(brush->lbHatch);
    return static_cast<HBRUSH>(Add(std::move(obj)));
}

HFONT CreateFontIndirectW(const LOGFONTW* font)
{
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto obj = std::make_unique<GdiObject>();
    obj->type = ObjType::Font;
    obj->font = *font;
    // Forces the last unit to zero so the stored face name is always terminated, even when the
    // caller's name filled the whole array.
    obj->font.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(Add(std::move(obj)));
}

HFONT CreateFontIndirectA(const LOGFONTA* font)
{
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    LOGFONTW w{};
    // The fields before the face name have the same layout in both structs, so they are copied as
    // raw bytes. w starts zeroed, which keeps the converted name terminated.
    std::memcpy(&w, font, offsetof(LOGFONTA, lfFaceName));
    // strnlen limits the read to LF_FACESIZE bytes when the caller's name is not terminated. The
    // name is then converted from the code page and cut to LF_FACESIZE-1 units.
    std::u16string face = hxt::CodePageToUtf16(std::string(font->lfFaceName, strnlen(font->lfFaceName, LF_FACESIZE)));
    face.resize(std::min<size_t>(face.size(), LF_FACESIZE - 1));
    std::copy(face.begin(), face.end(), w.lfFaceName);
    return CreateFontIndirectW(&w);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face)
{
    // Collects the arguments into a LOGFONTW. The BYTE casts keep only the low 8 bits of each
    // DWORD argument.
    LOGFONTW f{};
    f.lfHeight = height;
    f.lfWidth = width;
    f.lfEscapement = escapement;
    f.lfOrientation = orientation;
    f.lfWeight = weight;
    f.lfItalic = BYTE(italic);
    f.lfUnderline = BYTE(underline);
    f.lfStrikeOut = BYTE(strikeOut);
    f.lfCharSet = BYTE(charSet);
    f.lfOutPrecision = BYTE(outPrecision);
    f.lfClipPrecision = BYTE(clipPrecision);
    f.lfQuality = BYTE(quality);
    f.lfPitchAndFamily = BYTE(pitchAndFamily);
    // Copies at most LF_FACESIZE-1 units and stops at the terminator. A null face leaves the name
    // empty.
    for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i)
        f.lfFaceName[i] = face[i];
    return CreateFontIndirectW(&f);
}

// Stock handles and objects flagged stock report success but are never freed. Unknown or already
// deleted handles fail with ERROR_INVALID_HANDLE. An object still selected into a context fails
// without setting an error code.
BOOL DeleteObject(HGDIOBJ object)
{
    if (!object) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (IsStock(object))
        return TRUE;
    GdiObject* p;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        p = static_cast<GdiObject*>(object);
        if (!Live().count(p)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (p->stock)
            return TRUE;  // shared objects stay
        // An object selected into a context stays until it is selected out.
        if (p->selectedIn)
            return FALSE;
        // The handle is erased under the lock before the object is freed, so later lookups see it
        // as invalid.
        Live().erase(p);
    }
    // The surface and the object are freed outside the lock, because the object can no longer be
    // reached through the live set.
    if (p->surface)
        cairo_surface_destroy(p->surface);
    delete p;
    return TRUE;
}

// The icon type is checked first, so DestroyIcon on a bitmap returns FALSE instead of deleting it.
BOOL DestroyIcon(HICON icon) { return Obj(icon, ObjType::Icon) ? DeleteObject(icon) : FALSE; }

// Fills a BITMAP, LOGFONTW or LOGBRUSH depending on the object's type. A null buffer returns the
// size needed; otherwise at most size bytes are copied and that count is returned. Pens, icons and
// regions return 0.
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer)
{
    GdiObject* p = AnyObj(object);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switch (p->type) {
    case ObjType::Bitmap: {
        BITMAP bm{};
        // SurfaceOf also refreshes a DIB section from its bits before the size is read.
        cairo_surface_t* s = SurfaceOf(object);
        if (s) {
            bm.bmWidth = cairo_image_surface_get_width(s);
            bm.bmHeight = cairo_image_surface_get_height(s);
        }
        bm.bmPlanes = 1;
        // Bitmaps that are not DIB sections are always reported as 32 bpp.
        bm.bmBitsPixel = WORD(p->dib ? p->dibHeader.biBitCount : 32);
        // BITMAP rows are word-aligned. For example, a width of 3 at 24 bpp is 72 bits, which
        // gives 10 bytes.
        bm.bmWidthBytes = ((bm.bmWidth * bm.bmBitsPixel + 15) / 16) * 2;
        bm.bmBits = p->dib ? p->bits.data() : nullptr;
        if (!buffer)
            return sizeof bm;
        int n = std::min<int>(size, sizeof bm);
        std::memcpy(buffer, &bm, size_t(std::max(n, 0)));
        return n;
    }
    case ObjType::Font: {
        if (!buffer)
            return sizeof(LOGFONTW);
        int n = std::min<int>(size, sizeof(LOGFONTW));
        std::memcpy(buffer, &p->font, size_t(std::max(n, 0)));
        return n;
    }
    case ObjType::Brush: {
        LOGBRUSH b{UINT(p->style), p->color, ULONG_PTR(p->hatch)};
        if (!buffer)
            return sizeof b;
        int n = std::min<int>(size, sizeof b);
        std::memcpy(buffer, &b, size_t(std::max(n, 0)));
        return n;
    }
    default:
        return 0;
    }
}

// Creates an ARGB32 bitmap. Only 1 and 32 bpp input is decoded; other depths and null bits give
// opaque black.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768 || planes != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    uint32_t* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
    int stride = cairo_image_surface_get_stride(s) / 4;
    const BYTE* in = static_cast<const BYTE*>(bits);
    // Rows are word-aligned, as in BITMAP. For example, a width of 10 at 1 bpp is 10 bits, which
    // gives 2 bytes.
    size_t rowBytes = ((size_t(width) * bitsPerPixel + 15) / 16) * 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t v = 0xFF000000u;
            // At 1 bpp a set bit gives white and a clear bit gives black, with the most
            // significant bit leftmost. At 32 bpp the low 24 bits are kept and alpha is forced to
            // opaque.
            if (in && bitsPerPixel == 1)
                v = ((in[rowBytes * y + x / 8] >> (7 - x % 8)) & 1) ? 0xFFFFFFFFu : 0xFF000000u;
            else if (in && bitsPerPixel == 32)
                v = 0xFF000000u | (reinterpret_cast<const uint32_t*>(in + rowBytes * y)[x] & 0xFFFFFF);
            px[y * stride + x] = v;
        }
    cairo_surface_mark_dirty(s);
    HBITMAP b = BitmapFromSurface(s);
    // Records the requested depth. The surface itself is always 32-bit.
    Obj(b, ObjType::Bitmap)->bpp = int(bitsPerPixel);
    return b;
}

// The context is ignored, and the result is always a black 32 bpp bitmap.
HBITMAP CreateCompatibleBitmap(HDC, int width, int height) { return CreateBitmap(width, height, 1, 32, nullptr); }

// Creates a DIB section whose bits vector belongs to the object. The pointer returned through
// bitsOut lasts until deletion; SurfaceOf rebuilds the surface from these bits, and StoreDibBits
// writes the surface back into them.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bitsOut, HANDLE, DWORD)
{
    if (bitsOut)
        *bitsOut = nullptr;
    if (!info || usage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    int bpp = h.biBitCount;
    if (h.biSize < sizeof h || h.biWidth <= 0 || h.biHeight == 0 || h.biCompression != BI_RGB || h.biWidth > 32768 ||
        h.biHeight > 32768 || h.biHeight < -32768 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto obj = std::make_unique<GdiObject>();
    obj->type = ObjType::Bitmap;
    obj->dib = true;
    obj->dibHeader = h;
    obj->dibHeader.biSize = sizeof(BITMAPINFOHEADER);
    // biClrUsed is accepted only when it is nonzero and at most 2 to the power of bpp; otherwise
    // the full table is used. For example, 8 bpp with biClrUsed 300 uses 256.
    size_t ncolors = bpp <= 8 ? (h.biClrUsed && h.biClrUsed <= (1u << bpp) ? h.biClrUsed : (1u << bpp)) : 0;
    obj->dibHeader.biClrUsed = DWORD(ncolors);
    const RGBQUAD* colors = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(info) + h.biSize);
    obj->palette.assign(colors, colors + ncolors);
    int hh = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // The bits start zero-filled, so a new section shows palette entry 0, or black at depths
    // without a palette.
    obj->bits.assign(((size_t(h.biWidth) * bpp + 31) / 32) * 4 * size_t(hh), 0);
    obj->bpp = bpp;
    obj->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, h.biWidth, hh);
    if (bitsOut)
        *bitsOut = obj->bits.data();
    HGDIOBJ handle = Add(std::move(obj));
    // Builds the surface from the initial bits straight away.
    SurfaceOf(handle);
    return static_cast<HBITMAP>(handle);
}

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage)
{
    if (!header) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Without CBM_INIT, bits or info, this returns an uninitialised compatible bitmap sized from
    // header. Otherwise the pixels are decoded using info's header, not header.
    if (!(init & CBM_INIT) || !bits || !info)
        return CreateCompatibleBitmap(dc, header->biWidth, header->biHeight < 0 ? -header->biHeight : header->biHeight);
    const BITMAPINFOHEADER& h = info->bmiHeader;
    int hh = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // The caller gives no buffer length, so the size is derived from info's header.
    size_t size = ((size_t(std::max<LONG>(h.biWidth, 0)) * h.biBitCount + 31) / 32) * 4 * size_t(hh);
    cairo_surface_t* s = usage == DIB_RGB_COLORS ? SurfaceFromDib(info, bits, size) : nullptr;
    if (!s) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return BitmapFromSurface(s);
}

// Works in two modes. With null bits it fills in the dimensions and image size and returns the
// height. Otherwise it copies lines from start as 24 or 32 bpp rows and returns how many it
// copied.
int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage)
{
    cairo_surface_t* s = SurfaceOf(bitmap);
    if (!s || !info || usage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    BITMAPINFOHEADER& hd = info->bmiHeader;
    if (!bits) {
        hd.biWidth = w;
        hd.biHeight = h;
        hd.biPlanes = 1;
        // Any depth other than 24 or 32 is changed to 32.
        if (hd.biBitCount != 24 && hd.biBitCount != 32)
            hd.biBitCount = 32;
        hd.biCompression = BI_RGB;
        // For example, 100x50 at 24 bpp is 300 bytes per row, already 4-aligned, so the image size
        // is 15000.
        hd.biSizeImage = DWORD(((size_t(w) * hd.biBitCount + 31) / 32) * 4 * size_t(h));
        return h;
    }
    if (hd.biBitCount != 24 && hd.biBitCount != 32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    cairo_surface_flush(s);
    int n = hd.biBitCount / 8;
    size_t rowBytes = ((size_t(w) * hd.biBitCount + 31) / 32) * 4;
    bool bottomUp = hd.biHeight > 0;
    const BYTE* src = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    UINT done = 0;
    // The loop stops at the bottom of the image, so done can be smaller than lines.
    for (UINT line = start; line < start + lines && int(line) < h; ++line, ++done) {
        int y = bottomUp ? h - 1 - int(line) : int(line);
        const uint32_t* row = reinterpret_cast<const uint32_t*>(src + size_t(y) * stride);
        // Output rows are packed from the start of the buffer, whatever the value of start.
        BYTE* out = static_cast<BYTE*>(bits) + rowBytes * (line - start);
        for (int x = 0; x < w; ++x) {
            out[x * n] = BYTE(row[x]);
            out[x * n + 1] = BYTE(row[x] >> 8);
            out[x * n + 2] = BYTE(row[x] >> 16);
            if (n == 4)
                out[x * n + 3] = 0;
        }
    }
    return int(done);
}

HICON CreateIconFromBitmap(HBITMAP bitmap)
{
    cairo_surface_t* s = SurfaceOf(bitmap);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The icon shares the bitmap's surface through an extra reference, so either object can be
    // deleted without affecting the other.
    return IconFromSurface(cairo_surface_reference(s));
}

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    auto obj = std::make_unique<GdiObject>();
    obj->type = ObjType::Region;
    // An empty or inverted rectangle leaves the region with no rectangles, which makes it empty.
    if (right > left && bottom > top)
        obj->rects.push_back(RECT{left, top, right, bottom});
    return static_cast<HRGN>(Add(std::move(obj)));
}

HRGN CreateRectRgnIndirect(const RECT* r)
{
    if (!r) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(r->left, r->top, r->right, r->bottom);
}

// Accepts only the identity transform or none. count is the byte size of data, and empty
// rectangles are dropped.
HRGN ExtCreateRegion(const XFORM* xform, DWORD count, const RGNDATA* data)
{
    if (xform && (xform->eM11 != 1 || xform->eM12 != 0 || xform->eM21 != 0 || xform->eM22 != 1 || xform->eDx != 0 ||
                  xform->eDy != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!data || count < sizeof(RGNDATAHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    RGNDATAHEADER h;
    std::memcpy(&h, data, sizeof h);
    // The nCount rectangles must fit in the bytes after the header. The 64-bit product keeps the
    // multiplication from overflowing.
    if (h.dwSize != sizeof h || h.iType != RDH_RECTANGLES ||
        ULONGLONG(h.nCount) * sizeof(RECTL) > count - sizeof h) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto obj = std::make_unique<GdiObject>();
    obj->type = ObjType::Region;
    const BYTE* at = reinterpret_cast<const BYTE*>(data) + sizeof h;
    for (DWORD i = 0; i < h.nCount; ++i) {
        RECT r;
        // Each rectangle is copied with memcpy, so data does not need to be aligned.
        std::memcpy(&r, at + size_t(i) * sizeof r, sizeof r);
        if (r.right > r.left && r.bottom > r.top)
            obj->rects.push_back(r);
    }
    return static_cast<HRGN>(Add(std::move(obj)));
}

// A region is a list of rectangles that may overlap. The result is built in a temporary and then
// replaces dst's list, so dst may be a or b. RGN_OR only concatenates, and the kind of the result
// is decided by counting rectangles.
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode)
{
    GdiObject* d = Obj(dst, ObjType::Region);
    GdiObject* ra = Obj(a, ObjType::Region);
    GdiObject* rb = Obj(b, ObjType::Region);
    // b may be null or invalid only when the mode is RGN_COPY.
    if (!d || !ra || (!rb && mode != RGN_COPY)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::vector<RECT> out;
    if (mode == RGN_COPY) {
        out = ra->rects;
    } else if (mode == RGN_OR) {
        out = ra->rects;
        out.insert(out.end(), rb->rects.begin(), rb->rects.end());
    } else if (mode == RGN_AND) {
        // Keeps the non-empty intersection of every pair of rectangles.
        for (const RECT& x : ra->rects)
            for (const RECT& y : rb->rects) {
                RECT r{std::max(x.left, y.left), std::max(x.top, y.top), std::min(x.right, y.right),
                       std::min(x.bottom, y.bottom)};
                if (r.right > r.left && r.bottom > r.top)
                    out.push_back(r);
            }
    } else if (mode == RGN_DIFF) {
        // Subtracts each cut from every piece, splitting a piece into up to four: full-width bands
        // above and below, and side pieces within the overlap band. For example, (0,0,10,10) minus
        // (3,3,6,6) gives (0,0,10,3), (0,6,10,10), (0,3,3,6) and (6,3,10,6).
        out = ra->rects;
        for (const RECT& cut : rb->rects) {
            std::vector<RECT> next;
            for (const RECT& r : out) {
                // Right and bottom edges are exclusive, so rectangles that only touch count as not
                // overlapping, and the piece is kept whole.
                if (cut.right <= r.left || cut.left >= r.right || cut.bottom <= r.top || cut.top >= r.bottom) {
                    next.push_back(r);
                    continue;
                }
                if (cut.top > r.top)
                    next.push_back(RECT{r.left, r.top, r.right, cut.top});
                if (cut.bottom < r.bottom)
                    next.push_back(RECT{r.left, cut.bottom, r.right, r.bottom});
                LONG t = std::max(r.top, cut.top), bt = std::min(r.bottom, cut.bottom);
                if (cut.left > r.left)
                    next.push_back(RECT{r.left, t, cut.left, bt});
                if (cut.right < r.right)
                    next.push_back(RECT{cut.right, t, r.right, bt});
            }
            out = std::move(next);
        }
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    d->rects = std::move(out);
    // The kind counts rectangles, so two overlapping rectangles from RGN_OR report COMPLEXREGION.
    return d->rects.empty() ? NULLREGION : d->rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    GdiObject* r = Obj(region, ObjType::Region);
    if (!r)
        return FALSE;
    // Tests are half-open: left and top are inclusive, right and bottom exclusive.
    for (const RECT& rc : r->rects)
        if (x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom)
            return TRUE;
    return FALSE;
}

}  // extern "C"

HANDLE AddFontMemResourceEx(void* data, DWORD size, void* reserved, DWORD* fonts)
{
    // reserved must be null and fonts must be non-null. After those checks the call is passed to
    // the font engine.
    if (!data || size == 0 || reserved || !fonts) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return hxt::eng::AddPrivateFont(data, size, fonts);
}

BOOL RemoveFontMemResourceEx(HANDLE font) { return hxt::eng::RemovePrivateFont(font); }
