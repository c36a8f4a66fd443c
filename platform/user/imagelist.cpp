// Image lists and the drag image.
#include <cairo.h>

#include <mutex>
#include <set>

#include "../gdi/gdi_internal.h"
#include "user_internal.h"

namespace hxt::user {

// Owns one list's images: cx and cy are the size of each image, flags keeps the creation flags
// (only ILC_MASK is read), and the destructor destroys every surface the list holds.
struct ImageList {
    int cx = 0, cy = 0;
    UINT flags = 0;
    std::vector<cairo_surface_t*> images;
    ~ImageList()
    {
        for (auto* s : images)
            cairo_surface_destroy(s);
    }
};

namespace {

// Guards only the set of live lists; neither the lists' images nor g_drag are read or written
// under it.
std::mutex g_lock;
std::set<ImageList*>& Lists()
{
    // The set is allocated once and never deleted, so it stays usable even while static objects
    // are being destroyed.
    static auto* lists = new std::set<ImageList*>;
    return *lists;
}

// A handle is valid only while its pointer is in the set, so a destroyed or made-up handle yields
// nullptr, and the pointer is never dereferenced before that check.
ImageList* Of(HIMAGELIST h)
{
    std::lock_guard<std::mutex> hold(g_lock);
    auto* p = reinterpret_cast<ImageList*>(h);
    return Lists().count(p) ? p : nullptr;
}

// The one drag in progress: `at` is the cursor's screen point and `hotspot` the offset of that
// point inside the image; the image is drawn only while both `shown` and `entered` are set.
struct Drag {
    ImageList* list = nullptr;
    int index = 0;
    POINT hotspot{};
    POINT at{};
    bool shown = false;
    bool entered = false;
} g_drag;

// One image of cx by cy from a part of a source, with a mask's white pixels made clear.
cairo_surface_t* Cut(cairo_surface_t* src, cairo_surface_t* mask, int x, int cx, int cy)
{
    // SOURCE copies the source pixels, alpha included, without blending them onto the empty
    // surface; the source is shifted left by x, so its columns x to x+cx land at 0 to cx.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cx, cy);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_surface(cr, src, -x, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    if (mask) {
        // Both surfaces are flushed before their pixel data is read directly, and the result is
        // marked dirty afterwards so cairo sees the change.
        cairo_surface_flush(s);
        cairo_surface_flush(mask);
        int mw = cairo_image_surface_get_width(mask), mh = cairo_image_surface_get_height(mask);
        uint32_t* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
        const BYTE* md = cairo_image_surface_get_data(mask);
        // The mask's stride stays in bytes for its row arithmetic; ps is the result's stride in
        // 32-bit pixels, for indexing px.
        int ms = cairo_image_surface_get_stride(mask), ps = cairo_image_surface_get_stride(s) / 4;
        // Only pixels that the mask covers are tested, so where the mask is smaller than the image
        // the rest stays as copied; a mask pixel whose low 24 bits are all set makes the image
        // pixel fully clear.
        for (int y = 0; y < cy && y < mh; ++y)
            for (int xx = 0; xx < cx && x + xx < mw; ++xx) {
                uint32_t m = reinterpret_cast<const uint32_t*>(md + size_t(y) * ms)[x + xx];
                if ((m & 0xFFFFFF) == 0xFFFFFF)
                    px[y * ps + xx] = 0;
            }
        cairo_surface_mark_dirty(s);
    }
    return s;
}

}  // namespace

void DrawImageListItem(HIMAGELIST h, int index, cairo_t* cr, int x, int y)
{
    ImageList* l = Of(h);
    // A bad handle or an index outside the list draws nothing.
    if (!l || index < 0 || index >= int(l->images.size()))
        return;
    cairo_set_source_surface(cr, l->images[size_t(index)], x, y);
    cairo_paint(cr);
}

SIZE ImageListSize(HIMAGELIST h)
{
    ImageList* l = Of(h);
    return l ? SIZE{l->cx, l->cy} : SIZE{0, 0};
}

HIMAGELIST ImageListOfSurface(cairo_surface_t* surface)
{
    // The list is sized to the surface and takes it as its only image; the surface is then
    // destroyed together with the list.
    HIMAGELIST h = ImageList_Create(cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
                                    ILC_COLOR32, 1, 1);
    Of(h)->images.push_back(surface);
    return h;
}

void DrawDragImage(cairo_t* cr, Window* top)
{
    // The stored list must still be registered, not just set, before it is drawn.
    if (!g_drag.shown || !g_drag.entered || !Of(reinterpret_cast<HIMAGELIST>(g_drag.list)))
        return;
    // Screen point to the top-level window's coordinates: with the cursor at (300,200), a hotspot
    // of (8,8) and the window's rect at (100,50), the image's corner lands at (192,142).
    int x = g_drag.at.x - g_drag.hotspot.x - top->rect.left, y = g_drag.at.y - g_drag.hotspot.y - top->rect.top;
    cairo_save(cr);
    // The image is drawn into a group and then painted at 60% opacity, so the image as a whole is
    // faded rather than each of its layers.
    cairo_push_group(cr);
    DrawImageListItem(reinterpret_cast<HIMAGELIST>(g_drag.list), g_drag.index, cr, x, y);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, 0.6);
    cairo_restore(cr);
}

}  // namespace hxt::user

using namespace hxt::user;

extern "C" {

void InitCommonControls() { RegisterSystemClasses(); }
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init)
{
    RegisterSystemClasses();
    // The classes are registered in every case; the result is TRUE only for a non-null structure
    // whose dwSize matches.
    return init && init->dwSize == sizeof *init;
}

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int)
{
    // Each side must be 1 to 1024; the initial and grow counts are ignored.
    if (cx <= 0 || cy <= 0 || cx > 1024 || cy > 1024) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* l = new ImageList;
    l->cx = cx;
    l->cy = cy;
    l->flags = flags;
    std::lock_guard<std::mutex> hold(g_lock);
    Lists().insert(l);
    return reinterpret_cast<HIMAGELIST>(l);
}

BOOL ImageList_Destroy(HIMAGELIST h)
{
    ImageList* l = Of(h);
    if (!l)
        return FALSE;
    {
        // The list leaves the set before it is deleted, so Of no longer hands it out; a drag that
        // uses it is cleared as well.
        std::lock_guard<std::mutex> hold(g_lock);
        Lists().erase(l);
    }
    if (g_drag.list == l)
        g_drag = Drag{};
    delete l;
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST h)
{
    ImageList* l = Of(h);
    return l ? int(l->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST h, int* cx, int* cy)
{
    ImageList* l = Of(h);
    if (!l || !cx || !cy)
        return FALSE;
    *cx = l->cx;
    *cy = l->cy;
    return TRUE;
}

int ImageList_Add(HIMAGELIST h, HBITMAP image, HBITMAP mask)
{
    ImageList* l = Of(h);
    cairo_surface_t* src = hxt::gdi::SurfaceOf(image);
    if (!l || !src)
        return -1;
    // The mask bitmap is used only by lists created with ILC_MASK.
    cairo_surface_t* m = (l->flags & ILC_MASK) ? hxt::gdi::SurfaceOf(mask) : nullptr;
    int first = int(l->images.size());
    int width = cairo_image_surface_get_width(src);
    // One image is cut for each whole cx-wide strip, and a bitmap narrower than cx still gives one
    // image: width 48 with cx 16 gives 3 images, width 40 gives 2 with the last 8 columns dropped,
    // and width 10 gives 1.
    for (int x = 0; x + l->cx <= width || (x == 0 && width < l->cx); x += l->cx)
        l->images.push_back(Cut(src, m, x, l->cx, l->cy));
    return first;
}

int ImageList_ReplaceIcon(HIMAGELIST h, int index, HICON icon)
{
    ImageList* l = Of(h);
    cairo_surface_t* src = hxt::gdi::SurfaceOf(icon);
    // Index -1 appends a new image; any other index must name an existing one, which is replaced.
    if (!l || !src || index < -1 || index >= int(l->images.size()))
        return -1;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, l->cx, l->cy);
    cairo_t* cr = cairo_create(s);
    // The icon is scaled to the list's size on each axis: a 32 by 32 icon in a 16 by 16 list is
    // drawn at 0.5 by 0.5.
    double sx = double(l->cx) / cairo_image_surface_get_width(src), sy = double(l->cy) / cairo_image_surface_get_height(src);
    cairo_scale(cr, sx, sy);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    if (index == -1) {
        l->images.push_back(s);
        return int(l->images.size()) - 1;
    }
    // The replaced surface is destroyed here, because the list owns each of its images.
    cairo_surface_destroy(l->images[size_t(index)]);
    l->images[size_t(index)] = s;
    return index;
}

int ImageList_AddIcon(HIMAGELIST h, HICON icon) { return ImageList_ReplaceIcon(h, -1, icon); }

BOOL ImageList_Draw(HIMAGELIST h, int index, HDC dc, int x, int y, UINT)
{
    ImageList* l = Of(h);
    hxt::gdi::DC* d = hxt::gdi::DcOf(dc);
    if (!l || !d || index < 0 || index >= int(l->images.size()))
        return FALSE;
    cairo_t* cr = hxt::gdi::Begin(d);
    if (!cr)
        return FALSE;
    DrawImageListItem(h, index, cr, x, y);
    // The context from Begin is handed back with cairo_restore, not destroyed.
    cairo_restore(cr);
    return TRUE;
}

BOOL ImageList_BeginDrag(HIMAGELIST h, int index, int dx, int dy)
{
    ImageList* l = Of(h);
    if (!l || index < 0 || index >= int(l->images.size()))
        return FALSE;
    // A drag starts shown but not entered, at the current cursor, so nothing is drawn until
    // ImageList_DragEnter.
    g_drag = Drag{l, index, POINT{dx, dy}, G().cursor, true, false};
    return TRUE;
}

BOOL ImageList_DragEnter(HWND lock, int x, int y)
{
    if (!g_drag.list)
        return FALSE;
    POINT p{x, y};
    // The point is in the lock window's client coordinates, unless no window or the desktop is
    // given, in which case it is already in screen coordinates.
    if (lock && lock != GetDesktopWindow())
        ClientToScreen(lock, &p);
    g_drag.at = p;
    g_drag.entered = true;
    // A repaint is requested so that DrawDragImage redraws the image at its new place.
    InvalidateRect(nullptr, nullptr, FALSE);
    return TRUE;
}

BOOL ImageList_DragMove(int x, int y)
{
    if (!g_drag.list)
        return FALSE;
    // Unlike ImageList_DragEnter, this takes screen coordinates as given, with no window to
    // convert from.
    g_drag.at = POINT{x, y};
    InvalidateRect(nullptr, nullptr, FALSE);
    return TRUE;
}

BOOL ImageList_DragShowNolock(BOOL show)
{
    if (!g_drag.list)
        return FALSE;
    g_drag.shown = show != 0;
    InvalidateRect(nullptr, nullptr, FALSE);
    return TRUE;
}

BOOL ImageList_DragLeave(HWND)
{
    // Leaving only hides the image; the drag's list, index and hotspot stay until
    // ImageList_EndDrag, and it needs no drag in progress.
    g_drag.entered = false;
    InvalidateRect(nullptr, nullptr, FALSE);
    return TRUE;
}

void ImageList_EndDrag() { g_drag = Drag{}; }

}  // extern "C"
