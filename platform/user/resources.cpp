// Resources of a module for USER: string tables (blocks of 16 counted UTF-16 strings),
// bitmaps and icons (packed device-independent bitmaps) and dialog templates.
#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "../gdi/gdi_internal.h"
#include "user_internal.h"
#include "win/module.h"

using namespace hxt::user;

namespace {

// *size is written only when the resource is found.
const BYTE* Find(HINSTANCE instance, LPCWSTR name, WORD type, size_t* size)
{
    HRSRC r = FindResourceW(reinterpret_cast<HMODULE>(instance), name, MAKEINTRESOURCEW(type));
    if (!r)
        return nullptr;
    *size = SizeofResource(reinterpret_cast<HMODULE>(instance), r);
    return static_cast<const BYTE*>(LockResource(LoadResource(reinterpret_cast<HMODULE>(instance), r)));
}

// The string of an id, read from its block with every length checked.
bool StringOf(HINSTANCE instance, UINT id, std::u16string* out)
{
    size_t size = 0;
    // Strings sit in blocks of 16: id 37 lives in the block named 3 (37 >> 4, plus one) as entry 5
    // (37 & 15). Each entry is a 16-bit count followed by that many UTF-16 units. The walk skips
    // earlier entries by their counts and fails if any count runs past the block.
    const BYTE* block = Find(instance, MAKEINTRESOURCEW((id >> 4) + 1), 6, &size);
    if (!block)
        return false;
    size_t at = 0;
    for (UINT i = 0; i <= (id & 15); ++i) {
        if (at + 2 > size)
            return false;
        WORD len;
        std::memcpy(&len, block + at, 2);
        at += 2;
        if (at + size_t(len) * 2 > size)
            return false;
        if (i == (id & 15)) {
            // An empty entry counts as no string.
            if (len == 0)
                return false;
            out->resize(len);
            std::memcpy(out->data(), block + at, size_t(len) * 2);
            return true;
        }
        at += size_t(len) * 2;
    }
    return false;
}

cairo_surface_t* ImageOf(HINSTANCE instance, LPCWSTR name, WORD type)
{
    size_t size = 0;
    const BYTE* data = Find(instance, name, type, &size);
    return data ? hxt::gdi::SurfaceFromPackedDib(data, size) : nullptr;
}

// System icons: plain drawn symbols for message boxes.
HICON SystemIcon(uintptr_t id)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_t* cr = cairo_create(s);
    double r = 0.2, g = 0.4, b = 0.8;
    const char* mark = "i";
    // Ids 32513, 32514 and 32515 get their own color or mark; any other id gets the blue circle
    // with "i". Only 32515 is drawn as a triangle, with a black mark; the rest are circles with a
    // white mark.
    if (id == 32513)
        r = 0.8, g = 0.1, b = 0.1, mark = "x";
    else if (id == 32514)
        mark = "?";
    else if (id == 32515)
        r = 0.95, g = 0.75, b = 0.1, mark = "!";
    if (id == 32515) {
        cairo_move_to(cr, 16, 2);
        cairo_line_to(cr, 30, 29);
        cairo_line_to(cr, 2, 29);
        cairo_close_path(cr);
    } else {
        cairo_arc(cr, 16, 16, 14, 0, 6.2832);
    }
    cairo_set_source_rgb(cr, r, g, b);
    cairo_fill(cr);
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 20);
    cairo_text_extents_t e;
    cairo_text_extents(cr, mark, &e);
    // The mark is centred horizontally from its measured extents, with its baseline lower in the
    // triangle.
    cairo_move_to(cr, 16 - e.width / 2 - e.x_bearing, id == 32515 ? 27 : 23);
    cairo_set_source_rgb(cr, id == 32515 ? 0 : 1, id == 32515 ? 0 : 1, id == 32515 ? 0 : 1);
    cairo_show_text(cr, mark);
    cairo_destroy(cr);
    return hxt::gdi::IconFromSurface(s);
}

}  // namespace

extern "C" {

// Copies at most size - 1 units and terminates: "Hello" into a buffer of 4 gives "Hel" and returns
// 3. A missing string clears the buffer when it has room.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size)
{
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string s;
    if (!StringOf(instance, id, &s)) {
        if (size > 0)
            buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    if (size == 0) {
        // The string itself, read in place: not offered here, the caller gets nothing.
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = std::min(s.size(), size_t(size - 1));
    std::copy_n(s.begin(), n, buffer);
    buffer[n] = 0;
    return int(n);
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size)
{
    if (!buffer || size <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string s;
    if (!StringOf(instance, id, &s)) {
        buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // Conversion comes first, so the limit counts bytes of the converted text.
    std::string a = Ansi(s);
    size_t n = std::min(a.size(), size_t(size - 1));
    std::memcpy(buffer, a.data(), n);
    buffer[n] = 0;
    return int(n);
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name)
{
    cairo_surface_t* s = ImageOf(instance, name, 2);
    return s ? hxt::gdi::BitmapFromSurface(s) : nullptr;
}

HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name)
{
    // Integer ids pass straight through; names are widened first.
    if (IS_INTRESOURCE(name))
        return LoadBitmapW(instance, reinterpret_cast<LPCWSTR>(name));
    std::u16string n = Wide(name);
    return LoadBitmapW(instance, n.c_str());
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name)
{
    if (IS_INTRESOURCE(name)) {
        uintptr_t id = reinterpret_cast<uintptr_t>(name);
        // With no instance, ids 32512 through 32516 map to slots 0..4 of a shared set. Each slot
        // is built on first use under the lock and flagged stock in its GDI object.
        if (!instance && id >= 32512 && id <= 32516) {
            // System icons are shared, as the real ones are: made once.
            static HICON icons[5] = {};
            static std::mutex lock;
            std::lock_guard<std::mutex> hold(lock);
            if (!icons[id - 32512]) {
                icons[id - 32512] = SystemIcon(id);
                hxt::gdi::Obj(icons[id - 32512], hxt::gdi::ObjType::Icon)->stock = true;
            }
            return icons[id - 32512];
        }
    }
    cairo_surface_t* s = ImageOf(instance, name, 3);
    return s ? hxt::gdi::IconFromSurface(s) : nullptr;
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name)
{
    if (IS_INTRESOURCE(name))
        return LoadIconW(instance, reinterpret_cast<LPCWSTR>(name));
    std::u16string n = Wide(name);
    return LoadIconW(instance, n.c_str());
}

// Bitmaps load through LoadBitmapW, icons and cursors through LoadIconW; other types give null.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT)
{
    HANDLE h = nullptr;
    if (type == IMAGE_BITMAP)
        h = LoadBitmapW(instance, name);
    else if (type == IMAGE_ICON || type == IMAGE_CURSOR)
        h = LoadIconW(instance, name);
    // With neither cx nor cy given, the image is returned as loaded; a size of 0 or less on one
    // axis keeps the source's size on that axis.
    if (!h || (cx <= 0 && cy <= 0))
        return h;
    // Scaled to the size asked for.
    cairo_surface_t* s = hxt::gdi::SurfaceOf(h);
    int w = cx > 0 ? cx : cairo_image_surface_get_width(s), hh = cy > 0 ? cy : cairo_image_surface_get_height(s);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, hh);
    cairo_t* cr = cairo_create(out);
    cairo_scale(cr, double(w) / cairo_image_surface_get_width(s), double(hh) / cairo_image_surface_get_height(s));
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // The unscaled handle is deleted, and a new bitmap or icon is made from the scaled surface.
    DeleteObject(h);
    return type == IMAGE_BITMAP ? static_cast<HANDLE>(hxt::gdi::BitmapFromSurface(out))
                                : static_cast<HANDLE>(hxt::gdi::IconFromSurface(out));
}

HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags)
{
    if (IS_INTRESOURCE(name))
        return LoadImageW(instance, reinterpret_cast<LPCWSTR>(name), type, cx, cy, flags);
    std::u16string n = Wide(name);
    return LoadImageW(instance, n.c_str(), type, cx, cy, flags);
}

}  // extern "C"
