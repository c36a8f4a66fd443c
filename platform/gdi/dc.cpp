// Device contexts: window and memory contexts draw with cairo; printer contexts record each
// drawing call as an operation of the page that EndPage hands to the driver.
#include <cairo-ft.h>
#include <fontconfig/fcfreetype.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

#include "common/huge_pages.h"
#include "eng_draw_control.h"
#include "gdi_internal.h"
#include "win/guard.h"
#include "win/codepage.h"
#include "win/gdihost.h"
#include "win/kernel.h"
#include "win/user.h"

namespace hxt::gdi {

namespace {

// Guards the set of live contexts: AddDc inserts, DcOf looks up and FreeDC erases under it.
// Nothing here holds it while drawing.
std::mutex g_lock;
// Every context handed out and not yet freed. A handle is the DC's own address, and it is valid
// only while that address is in this set. The set is a function-local static, so it is built on
// first use.
std::set<DC*>& LiveDcs()
{
    static std::set<DC*> live;
    return live;
}

// Gives a new context the stock black pen, white brush and default GUI font, then moves it out of
// its unique_ptr into the live set. From then on only FreeDC deletes it.
HDC AddDc(std::unique_ptr<DC> dc)
{
    dc->pen = GetStockObject(BLACK_PEN);
    dc->brush = GetStockObject(WHITE_BRUSH);
    dc->font = GetStockObject(DEFAULT_GUI_FONT);
    // Released before the lock is taken. The set holds a raw pointer, so the DC is freed only by
    // FreeDC.
    DC* p = dc.release();
    std::lock_guard<std::mutex> hold(g_lock);
    LiveDcs().insert(p);
    return reinterpret_cast<HDC>(p);
}

}  // namespace

// Maps a face name to the family that cairo and fontconfig are asked for. Private faces pass
// through unchanged. Otherwise lowercase substring tests run in a fixed order, for example "Times
// New Roman" gives Liberation Serif, "Courier New" gives Liberation Mono, "MS Gothic" gives Noto
// Sans CJK JP and an empty name gives Liberation Sans. Any other name is returned as given.
std::string FamilyOf(const std::u16string& face)
{
    std::string f = Utf8(face);
    // A font the process added is asked for by its own name.
    if (!f.empty() && hxt::eng::IsPrivateFace(f))
        return f;
    std::string lower;
    // Bytes are cast to unsigned char before tolower, because a negative char value is undefined
    // there. A UTF-8 byte of 0x80 or above is left as it is by the C locale.
    for (char c : f)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    // "serif" counts only at the very start. "Sans Serif" has "serif" at position 5, so it skips
    // this test and reaches the sans test below. "Microsoft Sans Serif" gets there the same way.
    if (lower.find("times") != std::string::npos || lower.find("serif") == 0 || lower == "roman")
        return "Liberation Serif";
    if (lower.find("courier") != std::string::npos || lower.find("mono") != std::string::npos)
        return "Liberation Mono";
    // Tested before the sans names, so "MS UI Gothic" becomes CJK. A first byte of 0x80 or above
    // means the UTF-8 name starts with a non-ASCII character, as Japanese face names do.
    if (lower.find("gothic") != std::string::npos || lower.find("mincho") != std::string::npos ||
        (!f.empty() && static_cast<unsigned char>(f[0]) >= 0x80))
        return "Noto Sans CJK JP";
    if (lower.empty() || lower.find("shell") != std::string::npos || lower.find("sans") != std::string::npos ||
        lower.find("arial") != std::string::npos || lower.find("tahoma") != std::string::npos ||
        lower.find("system") != std::string::npos || lower.find("helv") != std::string::npos)
        return "Liberation Sans";
    // An unknown name goes to fontconfig verbatim, and fontconfig picks its own fallback for it.
    return f;
}

// The font size in pixels that cairo is set to. A negative lfHeight is taken as the em height
// directly. A positive one is scaled by 0.82. Zero gives 11. For example, -12 gives 12 and 20
// gives 16.4.
double EmSize(const LOGFONTW& font)
{
    if (font.lfHeight < 0)
        return -font.lfHeight;
    if (font.lfHeight > 0)
        return font.lfHeight * 0.82;
    return 11;
}

namespace {

// One 1x1 image context, created on first use and never destroyed, used only for metrics. Each
// caller sets the font and size on it, so callers must hold g_measureLock for the whole
// measurement.
cairo_t* Measure()
{
    static cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    static cairo_t* cr = cairo_create(s);
    return cr;
}

// Recursive because TextSize calls FontHeight while already holding it.
std::recursive_mutex g_measureLock;

// Printer contexts record page operations instead of drawing on a surface.
bool IsPrinter(DC* dc) { return dc->kind == DC::Printer; }

// False for a handle that is not a pen and for a PS_NULL pen. The same rule for brushes follows in
// HasBrush.
bool HasPen(DC* dc)
{
    GdiObject* p = Obj(dc->pen, ObjType::Pen);
    return p && p->style != PS_NULL;
}

bool HasBrush(DC* dc)
{
    GdiObject* b = Obj(dc->brush, ObjType::Brush);
    return b && b->style != BS_NULL;
}

// Consumes cairo's current path. It is stroked in the pen's colour, at a width of at least one
// pixel, with the dash pattern of the pen's style. Without a visible pen the path is dropped, so
// the next figure does not inherit it.
void StrokeWithPen(DC* dc, cairo_t* cr)
{
    GdiObject* p = Obj(dc->pen, ObjType::Pen);
    if (!p || p->style == PS_NULL) {
        cairo_new_path(cr);
        return;
    }
    SetColor(cr, p->color);
    // Width 0 (a cosmetic pen) is drawn one pixel wide.
    cairo_set_line_width(cr, std::max(1, p->width));
    // Dash lengths are in device pixels and do not grow with the pen's width.
    static const double dash[] = {6, 2}, dot[] = {1, 2}, dashdot[] = {6, 2, 1, 2}, dashdotdot[] = {6, 2, 1, 2, 1, 2};
    switch (p->style) {
    case PS_DASH: cairo_set_dash(cr, dash, 2, 0); break;
    case PS_DOT: cairo_set_dash(cr, dot, 2, 0); break;
    case PS_DASHDOT: cairo_set_dash(cr, dashdot, 4, 0); break;
    case PS_DASHDOTDOT: cairo_set_dash(cr, dashdotdot, 6, 0); break;
    default: cairo_set_dash(cr, nullptr, 0, 0); break;
    }
    cairo_stroke(cr);
    // Cleared so that a later stroke at the same save level starts solid.
    cairo_set_dash(cr, nullptr, 0, 0);
}

// With preserve set, the path is kept for the stroke that Polygon and Shape make next. A null
// brush leaves the path alone when preserving and discards it otherwise, matching what a fill
// would have done to it.
void FillWithBrush(cairo_t* cr, HGDIOBJ brush, bool preserve)
{
    GdiObject* b = Obj(brush, ObjType::Brush);
    if (!b || b->style == BS_NULL) {
        if (!preserve)
            cairo_new_path(cr);
        return;
    }
    SetBrushSource(cr, b);
    if (preserve)
        cairo_fill_preserve(cr);
    else
        cairo_fill(cr);
}

// A figure's path in device pixels, pixel-centred for one-pixel strokes.
void ShapePath(cairo_t* cr, int kind, int l, int t, int r, int b)
{
    // The rectangle is inset to pixel centres. For l=0 and r=10 the path runs from 0.5 to 9.5, so
    // a one-pixel stroke covers pixels 0 through 9 and the right edge stays exclusive.
    if (kind == 0) {
        cairo_rectangle(cr, l + 0.5, t + 0.5, double(r) - l - 1, double(b) - t - 1);
    } else {
        // The scale only shapes the unit circle. Cairo stores path points in device space, so the
        // restore below leaves the stroke width unscaled.
        cairo_save(cr);
        cairo_translate(cr, (double(l) + r) / 2.0, (double(t) + b) / 2.0);
        // Each radius is at least 0.5, so a zero-width box never gives a singular scale. For the
        // box 0,0,11,11 the centre is 5.5 and the radius is 5.
        cairo_scale(cr, std::max(1.0, double(r) - l - 1) / 2.0, std::max(1.0, double(b) - t - 1) / 2.0);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
    }
}

// Records a filled and/or stroked path on the printer page. Each point has the viewport origin
// applied through Shifted, because page operations are not translated the way Begin translates
// cairo. When neither the brush nor the pen is visible, nothing is recorded.
void RecordShape(DC* dc, gdihost::PagePath path)
{
    for (auto& s : path.steps)
        for (auto& p : s.p) {
            p.x = Shifted(p.x, dc->org.x);
            p.y = Shifted(p.y, dc->org.y);
        }
    // The pen is looked up on its own because the op carries its width and colour. When the handle
    // is not a pen, op.pen keeps its default.
    GdiObject* pen = Obj(dc->pen, ObjType::Pen);
    bool fill = HasBrush(dc), stroke = HasPen(dc);
    if (!fill && !stroke)
        return;
    gdihost::PageOp op;
    op.kind = gdihost::OpKind::Path;
    op.path = std::move(path);
    op.fill = fill;
    op.stroke = stroke;
    op.brush = PageBrushOf(dc->brush);
    if (pen)
        op.pen = gdihost::Pen(pen->width, pen->color);
    Record(dc, std::move(op));
}

}  // namespace

// A page bitmap of 24 bits of an image surface's pixels.
static gdihost::PageBitmap PageBitmapOf(cairo_surface_t* src)
{
    // Copies an image surface into a 24-bit page bitmap, pixel by pixel. Each pixel is read as a
    // 32-bit word and its top byte is dropped with the 0xFFFFFF mask.
    const int iw = cairo_image_surface_get_width(src), ih = cairo_image_surface_get_height(src);
    // Flushed first so drawing still pending in cairo reaches the memory read below.
    cairo_surface_flush(src);
    gdihost::PageBitmap bm = gdihost::MakeBitmap(BMF_24BPP, iw, ih);
    const BYTE* data = cairo_image_surface_get_data(src);
    const int stride = cairo_image_surface_get_stride(src);
    for (int yy = 0; yy < ih; ++yy)
        for (int xx = 0; xx < iw; ++xx)
            gdihost::SetPixel(bm, xx, yy, reinterpret_cast<const uint32_t*>(data + size_t(yy) * stride)[xx] & 0xFFFFFF);
    return bm;
}

// Converts a brush into the page's form. A missing or BS_NULL brush becomes the Null kind. Hatched
// is tested before surface, so a hatched brush is never sent as a pattern. A surface brush becomes
// a pattern with black and white as its two colours. Anything else is solid.
gdihost::PageBrush PageBrushOf(HGDIOBJ brush)
{
    GdiObject* b = Obj(brush, ObjType::Brush);
    gdihost::PageBrush out;
    if (!b || b->style == BS_NULL) {
        out.kind = gdihost::BrushKind::Null;
        return out;
    }
    if (b->style == BS_HATCHED)
        return gdihost::HatchBrush(ULONG(b->hatch), b->color);
    if (b->surface)
        return gdihost::PatternBrush(PageBitmapOf(b->surface), 0x000000, 0xFFFFFF);
    return gdihost::SolidBrush(b->color);
}

void SetBrushSource(cairo_t* cr, const GdiObject* brush)
{
    // Solid brushes set a colour. Pattern brushes tile their surface with nearest filtering,
    // anchored at the user-space origin.
    if (!brush->surface) {
        SetColor(cr, brush->color);
        return;
    }
    cairo_pattern_t* p = cairo_pattern_create_for_surface(brush->surface);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
    cairo_set_source(cr, p);
    // The pattern can be destroyed here because cairo_set_source keeps its own reference.
    cairo_pattern_destroy(p);
}

void Record(DC* dc, gdihost::PageOp op)
{
    // When PrinterPage yields no page, the operation is dropped.
    gdihost::Page* page = PrinterPage(dc);
    if (page)
        page->ops.push_back(std::move(op));
}

std::string Utf8(const std::u16string& text) { return hxt::Utf16ToUtf8(text); }

void SetColor(cairo_t* cr, COLORREF c)
{
    // Each 0-255 COLORREF channel is divided by 255 to give cairo's 0-1 range.
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// FreeType's faces of fonts the process added, opened and closed one at a time.
std::recursive_mutex& FreeTypeLock()
{
    // Allocated once and never freed, so it stays usable even by a release callback that runs
    // while statics are being torn down.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// A FreeType face over a private font's file, which it keeps until cairo lets the face go.
struct OwnFace {
    // Opened by FT_New_Memory_Face, which reads the font bytes in place.
    FT_Face face = nullptr;
    // Keeps those bytes alive for as long as the face exists.
    std::shared_ptr<const std::vector<BYTE>> file;
};

// Cairo's face for a font the process added, which fontconfig does not know: made once from
// the font's file; null when FreeType cannot open it. The faces of fonts removed since are let
// go when the next one is made (cairo may hold them longer: each keeps its file).
cairo_font_face_t* PrivateCairoFace(const std::shared_ptr<const std::vector<BYTE>>& file)
{
    // One face made per private font file, with the reference this list holds on the face.
    struct Made {
        std::shared_ptr<const std::vector<BYTE>> file;
        cairo_font_face_t* face;
    };
    // Heap-allocated and never freed, like the lock.
    static auto* made = new std::vector<Made>;
    // Initialised lazily on the first private face. A failed init leaves it null, so the next call
    // tries again.
    static FT_Library library = nullptr;
    // Only this key's address matters: it names the user-data slot that owns the OwnFace.
    static const cairo_user_data_key_t kOwnFace{};
    // Held across both lookup and creation. cairo_font_face_destroy in the prune below may run the
    // release callback on this thread, and that callback takes the same lock again.
    std::lock_guard<std::recursive_mutex> hold(FreeTypeLock());
    // Matched by shared_ptr identity, not by content: the same file object always yields the same
    // face.
    for (const Made& m : *made)
        if (m.file == file)
            return m.face;
    // A use count of at most 2 means only this list and the face's OwnFace still hold the file, so
    // the font engine has let it go. The list's reference is dropped then. Cairo frees the face
    // and runs the release callback once no font still uses it.
    made->erase(std::remove_if(made->begin(), made->end(),
                               [](const Made& m) {
                                   if (m.file.use_count() > 2)  // this list's and the face's own
                                       return false;
                                   cairo_font_face_destroy(m.face);
                                   return true;
                               }),
                made->end());
    if (!library && FT_Init_FreeType(&library) != 0)
        return nullptr;
    // Held by unique_ptr so that every early return below frees it along with its file reference.
    auto own = std::make_unique<OwnFace>();
    own->file = file;
    // Face index 0 is used, so only the first face of a font collection is reachable.
    if (FT_New_Memory_Face(library, file->data(), FT_Long(file->size()), 0, &own->face) != 0)
        return nullptr;
    // Drawn with the options fontconfig gives the fonts it knows (hinting, antialiasing).
    FcPattern* options = FcPatternCreate();
    if (!options) {
        FT_Done_Face(own->face);
        return nullptr;
    }
    // FC_FT_FACE makes cairo render from this exact FT_Face. The two substitutions fill in the
    // rendering options.
    FcPatternAddFTFace(options, FC_FT_FACE, own->face);
    FcConfigSubstitute(nullptr, options, FcMatchPattern);
    FcDefaultSubstitute(options);
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(options);
    FcPatternDestroy(options);
    // Runs when cairo finally frees the face. It closes the FreeType face under the lock, then
    // deletes the OwnFace and with it the file reference.
    const auto release = [](void* p) {
        std::lock_guard<std::recursive_mutex> hold(FreeTypeLock());
        auto* o = static_cast<OwnFace*>(p);
        FT_Done_Face(o->face);
        delete o;
    };
    // On either failure the callback is not in charge of the OwnFace. The face is closed here and
    // the unique_ptr frees the rest.
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(face, &kOwnFace, own.get(), release) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        FT_Done_Face(own->face);
        return nullptr;
    }
    own.release();  // the face's own now
    // The list takes over the creation reference that cairo_ft_font_face_create_for_pattern
    // returned.
    made->push_back(Made{file, face});
    return face;
}

// Sets the family, style and size on cr. If the engine has a private file for the resolved family,
// bold and italic, that face is used. Otherwise the family is looked up by name through cairo's
// toy API.
void SelectFont(cairo_t* cr, const LOGFONTW& font)
{
    // Stops at the first NUL or at LF_FACESIZE units, so a name filling the whole array without a
    // terminator is read no further.
    std::u16string face(font.lfFaceName, std::find(font.lfFaceName, font.lfFaceName + LF_FACESIZE, u'\0'));
    const std::string family = FamilyOf(face);
    // Bold from weight 600 (FW_SEMIBOLD) up. Italic for any nonzero lfItalic.
    const bool bold = font.lfWeight >= 600, italic = font.lfItalic != 0;
    cairo_font_face_t* own = nullptr;
    if (auto file = hxt::eng::PrivateFontFile(family, bold, italic))
        own = PrivateCairoFace(file);
    if (own)
        cairo_set_font_face(cr, own);
    else
        cairo_select_font_face(cr, family.c_str(), italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                               bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, EmSize(font));
}

// The width is the rounded x_advance of the whole string, which is the pen's movement and not the
// inked extent. The height is FontHeight and does not depend on the text. Empty text has width 0.
SIZE TextSize(const LOGFONTW& font, const std::u16string& text)
{
    std::lock_guard<std::recursive_mutex> hold(g_measureLock);
    cairo_t* cr = Measure();
    SelectFont(cr, font);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, Utf8(text).c_str(), &ext);
    // FontHeight takes g_measureLock again on this thread, which is why that mutex is recursive.
    return SIZE{LONG(std::lround(ext.x_advance)), FontHeight(font)};
}

LONG FontAscent(const LOGFONTW& font)
{
    std::lock_guard<std::recursive_mutex> hold(g_measureLock);
    cairo_t* cr = Measure();
    SelectFont(cr, font);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    // Rounded on its own. For an ascent of 10.6 and a descent of 2.7 this gives 11, while
    // FontHeight gives 13, so GetTextMetricsW reports a descent of 2.
    return LONG(std::lround(fe.ascent));
}

LONG FontHeight(const LOGFONTW& font)
{
    std::lock_guard<std::recursive_mutex> hold(g_measureLock);
    cairo_t* cr = Measure();
    SelectFont(cr, font);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    // The sum is rounded once: 10.6 plus 2.7 is 13.3, which gives 13.
    return LONG(std::lround(fe.ascent + fe.descent));
}

// Draws text with its baseline at the given y. cairo_show_text leaves a current point, which
// cairo_new_path clears. The underline is a one-pixel band one pixel below the baseline, as wide
// as TextSize measures the text.
void DrawTextAt(cairo_t* cr, const LOGFONTW& font, double x, double baseline, const std::u16string& text,
                COLORREF color)
{
    SelectFont(cr, font);
    SetColor(cr, color);
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, Utf8(text).c_str());
    cairo_new_path(cr);
    if (font.lfUnderline) {
        SIZE s = TextSize(font, text);
        cairo_rectangle(cr, x, baseline + 1, s.cx, 1);
        cairo_fill(cr);
    }
}

// Checks a handle by looking it up in the live set under the lock, without dereferencing it. A
// freed or unknown handle yields null.
DC* DcOf(HDC dc)
{
    if (!dc)
        return nullptr;
    std::lock_guard<std::mutex> hold(g_lock);
    DC* p = reinterpret_cast<DC*>(dc);
    return LiveDcs().count(p) ? p : nullptr;
}

// Wraps a cairo context that the caller supplies. ownsCairo is not set here. bounds is the area,
// in cr's coordinates, that Begin clips to and offsets drawing by.
HDC MakeCairoDC(cairo_t* cr, const RECT& bounds, void* window)
{
    auto dc = std::make_unique<DC>();
    dc->kind = DC::Window;
    dc->cr = cr;
    dc->bounds = bounds;
    dc->window = window;
    return AddDc(std::move(dc));
}

// Erases the context from the live set first, so DcOf stops returning it. Objects that still name
// this handle in selectedIn are released, so they can be selected into other contexts. A selected
// bitmap's bits are stored back before the cairo context goes away. An owned cairo context is
// destroyed last.
void FreeDC(HDC handle)
{
    DC* dc = DcOf(handle);
    if (!dc)
        return;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        LiveDcs().erase(dc);
    }
    // All four slots are checked, including the bitmap. A handle that AnyObj does not resolve is
    // skipped.
    for (HGDIOBJ o : {dc->pen, dc->brush, dc->font, dc->bitmap})
        if (GdiObject* p = AnyObj(o))
            if (p->selectedIn == handle)
                p->selectedIn = nullptr;
    if (GdiObject* bm = Obj(dc->bitmap, ObjType::Bitmap))
        StoreDibBits(bm);
    if (dc->ownsCairo && dc->cr)
        cairo_destroy(dc->cr);
    delete dc;
}

// Prepares cr for drawing in logical pixels and pushes cairo's state. Every caller must pair it
// with cairo_restore. Drawing is clipped to bounds and translated by bounds plus the viewport
// origin. The stored clip rectangles and clip paths are then added with the origin taken back out.
// With no cairo context it returns null, and callers report success without drawing.
cairo_t* Begin(DC* dc)
{
    cairo_t* cr = dc->cr;
    if (!cr)
        return nullptr;
    cairo_save(cr);
    AddRect(cr, dc->bounds);
    cairo_clip(cr);
    // For bounds.left 100 and org.x 5, logical x 10 lands on device x 115.
    cairo_translate(cr, double(dc->bounds.left) + dc->org.x, double(dc->bounds.top) + dc->org.y);
    if (dc->hasClip) {
        for (const RECT& r : dc->clip)
            AddRect(cr, r, -double(dc->org.x), -double(dc->org.y));
        // A clip with no rectangles clips everything away through this zero-size rectangle.
        if (dc->clip.empty())
            cairo_rectangle(cr, 0, 0, 0, 0);
        cairo_clip(cr);
    }
    if (dc->space.hasClipPath)
        ClipToPaths(cr, dc->space.clipPaths, -dc->org.x, -dc->org.y);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    return cr;
}

}  // namespace hxt::gdi

using namespace hxt::gdi;
namespace gh = hxt::gdihost;

namespace {

// DcOf plus ERROR_INVALID_HANDLE on failure, for calls that report errors that way.
DC* Need(HDC dc)
{
    DC* p = DcOf(dc);
    if (!p)
        SetLastError(ERROR_INVALID_HANDLE);
    return p;
}

// A null text gives an empty string. A negative count reads up to the terminating NUL. Otherwise
// exactly count units are taken, NULs included.
std::u16string TextOf(LPCWSTR text, int count)
{
    if (!text)
        return {};
    if (count < 0)
        return std::u16string(text);
    return std::u16string(text, size_t(count));
}

// The count is in bytes of the code-page text and is applied before conversion.
std::u16string TextOfA(LPCSTR text, int count)
{
    if (!text)
        return {};
    return hxt::CodePageToUtf16(count < 0 ? std::string(text) : std::string(text, size_t(count)));
}

// Draws with the context set to plain device pixels for the call (the caller has moved the
// coordinates there), then restores its spaces.
struct PlainScope {
    // The context being drawn on. The members after it hold what the constructor replaced.
    DC* dc;
    DcSpace space;
    POINT org;
    bool inPath;
    // For the duration of one nested call, the context gets MM_TEXT, identity world and outer
    // transforms, a zero viewport origin and no open path. Each caller has already converted its
    // coordinates to device pixels.
    explicit PlainScope(DC* d) : dc(d), space(d->space), org(d->org), inPath(d->inPath)
    {
        dc->space.mapMode = MM_TEXT;
        dc->space.world = Affine{};
        dc->space.outer = Affine{};
        dc->org = POINT{0, 0};
        dc->inPath = false;
    }
    // Restores only the members the constructor changed. Other changes the nested call makes, to
    // the rest of space or to the clip, are kept.
    ~PlainScope()
    {
        dc->space.mapMode = space.mapMode;
        dc->space.world = space.world;
        dc->space.outer = space.outer;
        dc->org = org;
        dc->inPath = inPath;
    }
};

// The affine map in row-vector form: x' = m11·x + m21·y + dx. With m11 = 2 and dx = 10, x = 3 maps
// to 16.
double Px(const Affine& a, double x, double y) { return a.m11 * x + a.m21 * y + a.dx; }
double Py(const Affine& a, double x, double y) { return a.m12 * x + a.m22 * y + a.dy; }

// The device rectangle around a logical one.
RECT DeviceRect(DC* dc, LONG l, LONG t, LONG r, LONG b)
{
    // All four corners are mapped and their bounding box is taken, each side rounded with
    // DevRound. A rotation grows the box to enclose the turned rectangle. A mirror still gives
    // left < right: with m11 = -1 and dx = 100, 10 to 30 becomes 70 to 90.
    const Affine a = ToDevice(dc);
    const double xs[4] = {Px(a, l, t), Px(a, r, t), Px(a, l, b), Px(a, r, b)};
    const double ys[4] = {Py(a, l, t), Py(a, r, t), Py(a, l, b), Py(a, r, b)};
    auto lo = [](const double* v) { return DevRound(*std::min_element(v, v + 4)); };
    auto hi = [](const double* v) { return DevRound(*std::max_element(v, v + 4)); };
    return RECT{lo(xs), lo(ys), hi(xs), hi(ys)};
}

// A rectangle or an ellipse as a logical figure.
DevPath ShapeFigure(DC* dc, int kind, LONG l, LONG t, LONG r, LONG b)
{
    // The rectangle's corners go through AddLogical and the figure is closed. The ellipse is built
    // from Béziers in logical space and each control point is mapped on its own. An affine map
    // takes control points to the control points of the mapped curve.
    DevPath path;
    if (kind == 0) {
        const POINT p[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
        AddLogical(dc, path, DevStep::Move, p, 1);
        for (int i = 1; i < 4; ++i)
            AddLogical(dc, path, DevStep::Line, p + i, 1);
    } else {
        // Four quarters; the control points in device space keep the figure affine-exact.
        const Affine a = ToDevice(dc);
        const double cx = (double(l) + r) / 2.0, cy = (double(t) + b) / 2.0;
        const double rx = (double(r) - l) / 2.0, ry = (double(b) - t) / 2.0, k = 0.5522847498;
        // Thirteen points: the start at the rightmost point, then three per quarter (two controls
        // and an end). The quarters pass through the bottom, the left and the top, and the last
        // point equals the first.
        const double pts[13][2] = {{cx + rx, cy},          {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry},
                                   {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy},          {cx - rx, cy - k * ry},
                                   {cx - k * rx, cy - ry}, {cx, cy - ry},          {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry},
                                   {cx + rx, cy}};
        DevStep m;
        m.x[0] = Px(a, pts[0][0], pts[0][1]), m.y[0] = Py(a, pts[0][0], pts[0][1]);
        path.push_back(m);
        for (int q = 0; q < 4; ++q) {
            DevStep s;
            s.kind = DevStep::Bezier;
            for (int i = 0; i < 3; ++i)
                s.x[i] = Px(a, pts[1 + 3 * q + i][0], pts[1 + 3 * q + i][1]),
                s.y[i] = Py(a, pts[1 + 3 * q + i][0], pts[1 + 3 * q + i][1]);
            path.push_back(s);
        }
    }
    // Both kinds are closed, so the stroke joins at the start point.
    path.push_back(DevStep{DevStep::Close, {}, {}});
    return path;
}

enum class ArcKind { Arc, Chord, Pie };

// Part of the ellipse in the box, from the ray through start to the ray through end in the
// context's arc direction, as a device path of quarter-turn Béziers at most.
DevPath ArcFigure(DC* dc, ArcKind kind, LONG l, LONG t, LONG r, LONG b, POINT start, POINT end)
{
    // An empty path when the box has no width or height. Negated tests also catch NaN. The angles
    // are taken after dividing by the radii, so a start or end point picks the ellipse point on
    // its ray by parameter, not by geometric angle.
    DevPath path;
    const double cx = (double(l) + r) / 2.0, cy = (double(t) + b) / 2.0;
    const double rx = std::fabs(double(r) - l) / 2.0, ry = std::fabs(double(b) - t) / 2.0;
    if (!(rx > 0) || !(ry > 0))
        return path;
    // Angles taken with y up, as the curve looks on a device whose y runs down.
    auto angle = [&](POINT p) { return std::atan2(-(double(p.y) - cy) / ry, (double(p.x) - cx) / rx); };
    const double from = angle(start);
    // When the start and end rays are the same, the sweep is 0 and becomes a full turn. Clockwise
    // from angle 0 to π/2 gives a sweep of π/2, which becomes -3π/2.
    double sweep = angle(end) - from;
    if (dc->space.arcDirection == AD_CLOCKWISE) {
        if (sweep >= 0)
            sweep -= 2 * M_PI;
    } else if (sweep <= 0) {
        sweep += 2 * M_PI;
    }
    const Affine a = ToDevice(dc);
    auto step = [&](DevStep::Kind k, int n, const double* xs, const double* ys) {
        DevStep s;
        s.kind = k;
        for (int i = 0; i < n; ++i)
            s.x[i] = DevClamp(Px(a, xs[i], ys[i])), s.y[i] = DevClamp(Py(a, xs[i], ys[i]));
        path.push_back(s);
    };
    // The point at parameter u. y is subtracted because device y runs down.
    auto at = [&](double u, double& x, double& y) { x = cx + rx * std::cos(u), y = cy - ry * std::sin(u); };
    double x0, y0;
    at(from, x0, y0);
    // A pie starts at the centre and draws the radius to the start point. A chord and an arc start
    // on the curve.
    if (kind == ArcKind::Pie) {
        step(DevStep::Move, 1, &cx, &cy);
        step(DevStep::Line, 1, &x0, &y0);
    } else {
        step(DevStep::Move, 1, &x0, &y0);
    }
    // Quarter turns, rounded up. The 1e-9 keeps an exact π/2 at 1 piece rather than 2. A sweep of
    // 3π/2 gives 3 pieces and a full turn gives 4.
    const int pieces = std::max(1, int(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
    // 4/3·tan(d/4) is the tangent length of a cubic that matches an elliptic arc of parameter span
    // d. Its sign follows d, so clockwise sweeps work unchanged.
    const double d = sweep / pieces, k = 4.0 / 3.0 * std::tan(d / 4);
    for (int i = 0; i < pieces; ++i) {
        const double u0 = from + d * i, u1 = u0 + d;
        double x1, y1;
        at(u0, x0, y0);
        at(u1, x1, y1);
        // The tangent of (cx + rx·cos u, cy − ry·sin u) is (−rx·sin u, −ry·cos u). The first
        // control steps k along it from the start, and the second steps back k from the end.
        const double xs[3] = {x0 - k * rx * std::sin(u0), x1 + k * rx * std::sin(u1), x1};
        const double ys[3] = {y0 - k * ry * std::cos(u0), y1 + k * ry * std::cos(u1), y1};
        step(DevStep::Bezier, 3, xs, ys);
    }
    // Closing draws the chord's straight edge, or the pie's second radius back to the centre.
    if (kind != ArcKind::Arc)
        path.push_back(DevStep{DevStep::Close, {}, {}});
    return path;
}

BOOL ArcShape(HDC h, ArcKind kind, int l, int t, int r, int b, int xs, int ys, int xe, int ye)
{
    // Runs under hxt::Guarded with FALSE as its fallback. Chords and pies are filled and stroked;
    // an arc is stroked only.
    return hxt::Guarded<BOOL>(FALSE, [&]() -> BOOL {
        DC* dc = Need(h);
        if (!dc)
            return FALSE;
        return DrawDevPath(dc, ArcFigure(dc, kind, l, t, r, b, POINT{xs, ys}, POINT{xe, ye}), kind != ArcKind::Arc, true);
    });
}

}  // namespace

extern "C" {

HDC CreateCompatibleDC(HDC)
{
    // The source context argument is not read.
    auto dc = std::make_unique<DC>();
    dc->kind = DC::Memory;
    // A memory context holds a one-pixel bitmap until one is selected.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    dc->cr = cairo_create(s);
    // cairo_create keeps its own reference to the surface, so the surface lives on with the
    // context.
    cairo_surface_destroy(s);
    // Marked as owned, so SelectObject and FreeDC destroy this context when they replace or free
    // it.
    dc->ownsCairo = true;
    dc->bounds = RECT{0, 0, 1, 1};
    return AddDc(std::move(dc));
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void* devmode)
{
    // The driver name is upper-cased for ASCII letters only, so "display" matches too. A display
    // context has no cairo context. The output argument is not read.
    std::u16string drv = driver ? driver : u"";
    for (auto& c : drv)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    if (drv == u"DISPLAY") {
        auto dc = std::make_unique<DC>();
        dc->kind = DC::Info;
        return AddDc(std::move(dc));
    }
    // Any driver other than DISPLAY needs a device name, which names the printer.
    if (!device) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreatePrinterDC(device, devmode, false);
}

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* devmode)
{
    std::u16string d = driver ? hxt::CodePageToUtf16(driver) : u"";
    std::u16string n = device ? hxt::CodePageToUtf16(device) : u"";
    std::u16string o = output ? hxt::CodePageToUtf16(output) : u"";
    // Null stays null after conversion, so "no device" still differs from an empty name.
    return CreateDCW(driver ? d.c_str() : nullptr, device ? n.c_str() : nullptr, output ? o.c_str() : nullptr, devmode);
}

HDC CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* devmode)
{
    std::u16string drv = driver ? driver : u"";
    // Only an exact "DISPLAY" is excluded here. With a device name, the printer context is made
    // with its last flag true.
    if (device && drv != u"DISPLAY")
        return CreatePrinterDC(device, devmode, true);
    return CreateDCW(driver, device, output, devmode);
}

BOOL DeleteDC(HDC dc)
{
    // A second DeleteDC on the same handle fails here, because FreeDC removed it from the live
    // set.
    if (!Need(dc))
        return FALSE;
    FreeDC(dc);
    return TRUE;
}

int SaveDC(HDC handle)
{
    return hxt::Guarded<int>(0, [&]() -> int {
        DC* dc = Need(handle);
        if (!dc)
            return 0;
        // Pen, brush, font, colours, background mode, origin, clip, spaces and current position
        // are pushed. The returned depth counts from 1, and RestoreDC takes that number.
        dc->saved.push_back(DcState{dc->pen, dc->brush, dc->font, dc->textColor, dc->backColor, dc->bkMode, dc->org,
                                    dc->clip, dc->hasClip, dc->space, dc->cur});
        return int(dc->saved.size());
    });
}

BOOL RestoreDC(HDC handle, int saved)
{
    DC* dc = Need(handle);
    if (!dc)
        return FALSE;
    int n = int(dc->saved.size());
    // A positive n names the n-th save. A negative -k counts back from the newest. With three
    // saved, -1 gives index 2 and 1 gives index 0. Zero, or anything beyond the stack, fails.
    int index = saved < 0 ? n + saved : saved - 1;
    if (index < 0 || index >= n)
        return FALSE;
    // Copied before the resize, which destroys that entry and every later one.
    DcState s = dc->saved[size_t(index)];
    dc->saved.resize(size_t(index));
    // Reselected through SelectObject so the selectedIn marks follow the objects.
    SelectObject(handle, s.pen);
    SelectObject(handle, s.brush);
    SelectObject(handle, s.font);
    dc->textColor = s.text;
    dc->backColor = s.back;
    dc->bkMode = s.bkMode;
    dc->org = s.org;
    dc->clip = s.clip;
    dc->hasClip = s.hasClip;
    dc->space = s.space;
    dc->cur = s.cur;
    // The page keeps no context state of its own, so the restored clip is sent as clip operations.
    if (IsPrinter(dc)) {
        // The page gets the restored clip.
        if (dc->space.hasClipPath) {
            // Rectangles that the first path was intersected with, then each path in turn.
            const std::vector<ClipFigure>& paths = dc->space.clipPaths;
            // When the first path was intersected with the rectangle clip, the rectangles go
            // first.
            const bool onRects = dc->hasClip && paths.front().intersected;
            if (onRects) {
                std::vector<RECTL> rects;
                for (const RECT& rc : dc->clip)
                    rects.push_back(RECTL{rc.left, rc.top, rc.right, rc.bottom});
                Record(dc, gh::ClipRectsOp(rects));
            }
            for (size_t i = 0; i < paths.size(); ++i)
                Record(dc, ClipPathOpOf(paths[i], i > 0 || onRects));
        } else if (dc->hasClip) {
            std::vector<RECTL> rects;
            for (const RECT& rc : dc->clip)
                rects.push_back(RECTL{rc.left, rc.top, rc.right, rc.bottom});
            Record(dc, gh::ClipRectsOp(rects));
        } else {
            Record(dc, gh::ClipResetOp());
        }
    }
    return TRUE;
}

int GetDeviceCaps(HDC handle, int index)
{
    DC* dc = Need(handle);
    if (!dc)
        return 0;
    // Printer contexts, and information contexts made for a printer, answer from PrinterCaps.
    // Every other context reports one fixed display. Unknown indexes give 0.
    if (dc->kind == DC::Printer || (dc->kind == DC::Info && dc->printer))
        return PrinterCaps(dc, index);
    switch (index) {
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZRES: return 1280;
    case VERTRES: return 1024;
    case HORZSIZE: return 338;
    case VERTSIZE: return 270;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    default: return 0;
    }
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object)
{
    DC* dc = Need(handle);
    // Both handles are checked together, and either failure sets ERROR_INVALID_HANDLE.
    GdiObject* p = AnyObj(object);
    if (!dc || !p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HGDIOBJ* slot = nullptr;
    switch (p->type) {
    case ObjType::Pen: slot = &dc->pen; break;
    case ObjType::Brush: slot = &dc->brush; break;
    case ObjType::Font: slot = &dc->font; break;
    case ObjType::Region: {
        // A region is not kept in a slot: it becomes the clip, and the region type is returned in
        // place of a previous handle.
        SelectClipRgn(handle, static_cast<HRGN>(object));
        return reinterpret_cast<HGDIOBJ>(SIMPLEREGION);
    }
    case ObjType::Bitmap: {
        // Bitmaps go only into memory contexts, and a bitmap selected into another context is
        // refused.
        if (dc->kind != DC::Memory)
            return nullptr;
        if (p->selectedIn && p->selectedIn != handle)
            return nullptr;
        cairo_surface_t* s = SurfaceOf(object);
        if (!s)
            return nullptr;
        // The outgoing bitmap's bits are stored back before its cairo context is destroyed.
        if (GdiObject* old = Obj(dc->bitmap, ObjType::Bitmap))
            StoreDibBits(old);
        // A memory context always owns cr: CreateCompatibleDC made it, or an earlier select did.
        cairo_destroy(dc->cr);
        dc->cr = cairo_create(s);
        // The drawing bounds become the bitmap's size, which Begin then clips to.
        dc->bounds = RECT{0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
        slot = &dc->bitmap;
        break;
    }
    default:
        return nullptr;
    }
    HGDIOBJ old = *slot;
    // The previous object is released unless it is a stock object or is marked as selected
    // somewhere else.
    if (GdiObject* o = AnyObj(old))
        if (o->selectedIn == handle && !o->stock)
            o->selectedIn = nullptr;
    *slot = object;
    if (!p->stock)
        p->selectedIn = handle;
    // A memory context's bitmap slot is empty until its first select. That first select returns
    // one 1x1 bitmap, created once and shared by every context.
    if (p->type == ObjType::Bitmap && !old) {
        // The context's own first bitmap, handed out as a stock one-pixel bitmap.
        static HBITMAP first = CreateBitmap(1, 1, 1, 32, nullptr);
        return first;
    }
    return old;
}

COLORREF SetTextColor(HDC h, COLORREF c)
{
    DC* dc = Need(h);
    if (!dc)
        return CLR_INVALID;
    // Each of these setters swaps the new value in and returns the old one. An invalid handle
    // returns CLR_INVALID or 0 and changes nothing.
    std::swap(dc->textColor, c);
    return c;
}
COLORREF GetTextColor(HDC h)
{
    DC* dc = Need(h);
    return dc ? dc->textColor : CLR_INVALID;
}
COLORREF SetBkColor(HDC h, COLORREF c)
{
    DC* dc = Need(h);
    if (!dc)
        return CLR_INVALID;
    std::swap(dc->backColor, c);
    return c;
}
COLORREF GetBkColor(HDC h)
{
    DC* dc = Need(h);
    return dc ? dc->backColor : CLR_INVALID;
}
int SetBkMode(HDC h, int mode)
{
    DC* dc = Need(h);
    // Any mode other than TRANSPARENT or OPAQUE returns 0 and leaves the mode unchanged.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    std::swap(dc->bkMode, mode);
    return mode;
}
int GetBkMode(HDC h)
{
    DC* dc = Need(h);
    return dc ? dc->bkMode : 0;
}
int SetStretchBltMode(HDC h, int mode)
{
    DC* dc = Need(h);
    if (!dc)
        return 0;
    // Any value is stored. Blits treat HALFTONE as smoothed and everything else as nearest.
    std::swap(dc->stretchMode, mode);
    return mode;
}

int SetROP2(HDC h, int mode)
{
    DC* dc = Need(h);
    // Only the sixteen binary raster codes, 1 through 16, are accepted.
    if (!dc || mode < 1 || mode > 16)
        return 0;
    std::swap(dc->rop2, mode);
    return mode;
}

BOOL SetViewportOrgEx(HDC h, int x, int y, POINT* old)
{
    DC* dc = Need(h);
    if (!dc)
        return FALSE;
    if (old)
        *old = dc->org;
    // The origin is a device offset added to logical coordinates. Begin translates cairo by it,
    // and printer operations add it through Shifted.
    dc->org = POINT{x, y};
    return TRUE;
}
BOOL GetViewportOrgEx(HDC h, POINT* p)
{
    DC* dc = Need(h);
    if (!dc || !p)
        return FALSE;
    *p = dc->org;
    return TRUE;
}
BOOL OffsetViewportOrgEx(HDC h, int x, int y, POINT* old)
{
    DC* dc = Need(h);
    if (!dc)
        return FALSE;
    if (old)
        *old = dc->org;
    dc->org.x = Shifted(dc->org.x, x);
    dc->org.y = Shifted(dc->org.y, y);
    return TRUE;
}

BOOL MoveToEx(HDC h, int x, int y, POINT* old)
{
    DC* dc = Need(h);
    if (!dc)
        return FALSE;
    if (old)
        *old = dc->cur;
    dc->cur = POINT{x, y};
    // After a move, the next line starts a new figure rather than joining an open one.
    dc->figureOpen = false;
    return TRUE;
}

BOOL LineTo(HDC h, int x, int y)
{
    return hxt::Guarded<BOOL>(FALSE, [&]() -> BOOL {
        DC* dc = Need(h);
        if (!dc)
            return FALSE;
        // Under a transform, the line becomes a one-point PolylineTo, which takes care of the
        // current position.
        if (!Plain(dc)) {
            const POINT to{x, y};
            return PolylineTo(h, &to, 1);
        }
        POINT from = dc->cur;
        // The current position is updated before drawing, including on printer pages.
        dc->cur = POINT{x, y};
        if (IsPrinter(dc)) {
            GdiObject* pen = Obj(dc->pen, ObjType::Pen);
            // A printer page gets a stroke only when the pen is visible.
            if (pen && pen->style != PS_NULL) {
                gh::PagePath path;
                path.MoveTo(Shifted(from.x, dc->org.x), Shifted(from.y, dc->org.y))
                    .LineTo(Shifted(x, dc->org.x), Shifted(y, dc->org.y));
                Record(dc, gh::StrokePathOp(std::move(path), gh::Pen(pen->width, pen->color)));
            }
            return TRUE;
        }
        cairo_t* cr = Begin(dc);
        if (!cr)
            return TRUE;
        // Offset by half a pixel so a one-pixel line covers one pixel row and not half of two.
        cairo_move_to(cr, from.x + 0.5, from.y + 0.5);
        cairo_line_to(cr, x + 0.5, y + 0.5);
        StrokeWithPen(dc, cr);
        cairo_restore(cr);
        return TRUE;
    });
}

BOOL Polyline(HDC h, const POINT* points, int count)
{
    return hxt::Guarded<BOOL>(FALSE, [&]() -> BOOL {
        DC* dc = Need(h);
        // At least two points are needed.
        if (!dc || !points || count < 2)
            return FALSE;
        if (!Plain(dc)) {
            DWORD n = DWORD(count);
            // Inside a path the figure is left open, so a following PolylineTo continues it.
            if (dc->inPath)
                dc->figureOpen = true;
            return PolyPolyline(h, points, &n, 1);
        }
        // The current position is saved and put back, because Polyline leaves it where it was.
        // Each segment is a separate LineTo, so a dash pattern restarts on every segment.
        POINT save = dc->cur;
        MoveToEx(h, points[0].x, points[0].y, nullptr);
        for (int i = 1; i < count; ++i)
            LineTo(h, points[i].x, points[i].y);
        dc->cur = save;
        return TRUE;
    });
}

BOOL Polygon(HDC h, const POINT* points, int count)
{
    return hxt::Guarded<BOOL>(FALSE, [&]() -> BOOL {
        DC* dc = Need(h);
        if (!dc || !points || count < 2)
            return FALSE;
        // The count is passed as the one polygon of a PolyPolygon.
        if (!Plain(dc))
            return PolyPolygon(h, points, &count, 1);
        if (IsPrinter(dc)) {
            RecordShape(dc, gh::PolygonPath(std::vector<POINTL>(points, points + count)));
            return TRUE;
        }
        cairo_t* cr = Begin(dc);
        if (!cr)
            return TRUE;
        cairo_move_to(cr, points[0].x + 0.5, points[0].y + 0.5);
        for (int i = 1; i < count; ++i)
            cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
        // Filled and then stroked from one path, so the outline and the fill line up.
        cairo_close_path(cr);
        FillWithBrush(cr, dc->brush, true);
        StrokeWithPen(dc, cr);
        cairo_restore(cr);
        return TRUE;
    });
}

static BOOL Shape(HDC h, int kind, int l, int t, int r, int b)
{
    return hxt::Guarded<BOOL>(FALSE, [&]() -> BOOL {
        DC* dc = Need(h);
        if (!dc)
            return FALSE;
        // The box is normalised: Rectangle(h, 10, 10, 0, 0) draws the same figure as Rectangle(h,
        // 0, 0, 10, 10).
        if (r < l)
            std::swap(l, r);
        if (b < t)
            std::swap(t, b);
        if (!Plain(dc))
            return DrawDevPath(dc, ShapeFigure(dc, kind, l, t, r, b), true, true);
        if (IsPrinter(dc)) {
            RECTL box{l, t, r, b};
            RecordShape(dc, kind == 0 ? gh::RectPath(box) : gh::EllipsePath(box));
            return TRUE;
        }
        cairo_t* cr = Begin(dc);
        if (!cr)
            return TRUE;
        ShapePath(cr, kind, l, t, r, b);
        FillWithBrush(cr, dc->brush, true);
        StrokeWithPen(dc, cr);
        cairo_restore(cr);
        return TRUE;
    });
}

// Kind 0 is the rectangle. ShapePath and ShapeFigure read any other value as the ellipse.
BOOL Rectangle(HDC h, int l, int t, int r, int b) { return Shape(h, 0, l, t, r, b); }
BOOL Ellipse(HDC h, int l, int t, int r, int b) { return Shape(h, 1, l, t, r, b); }
BOOL RoundRect(HDC h, int l, int t, int r, int b, int, int) { return Shape(h, 0, l, t, r, b); }

BOOL Arc(HDC h, int l, int t, int r, int b, int xs, int ys, int xe, int ye)
{
    return ArcShape(h, ArcKind::Arc, l, t, r, b, xs, ys, xe, ye);
}

BOOL Chord(HDC h, int l, int t, int r, int b, int xs, int ys, int xe, int ye)
{
    return ArcShape(h, ArcKind::Chord, l, t, r, b, xs, ys, xe, ye);
}

BOOL Pie(HDC h, int l, int t, int r, int b, int xs, int ys, int xe, int ye)
{
    return ArcShape(h, ArcKind::Pie, l, t, r, b, xs, ys, xe, ye);
}

int SetArcDirection(HDC h, int direction)
{
    DC* dc = Need(h);
    // An invalid direction sets ERROR_INVALID_PARAMETER and keeps the old one. The direction lives
    // in space, so SaveDC and RestoreDC carry it.
    if (!dc || (direction != AD_COUNTERCLOCKWISE && direction != AD_CLOCKWISE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::swap(dc->space.arcDirection, direction);
    return direction;
}

int GetArcDirection(HDC h)
{
    DC* dc = Need(h);
    return dc ? dc->space.arcDirection : 0;
}

int FillRect(HDC h, const RECT* rect, HBRUSH brush)
{
    return hxt::Guarded<int>(0, [&]() -> int {
        DC* dc = Need(h);
        if (!dc || !rect)
            return 0;
        HGDIOBJ b = brush;
        // A system-colour index + 1 stands for that colour's brush.
        if (reinterpret_cast<uintptr_t>(brush) <= 31 && brush)
            b = GetSysColorBrush(int(reinterpret_cast<uintptr_t>(brush) - 1));
        if (!Plain(dc)) {
            // The brush resolved above is passed on, so the nested call does not convert the index
            // again.
            const RECT d = DeviceRect(dc, rect->left, rect->top, rect->right, rect->bottom);
            PlainScope plain(dc);
            return FillRect(h, &d, static_cast<HBRUSH>(b));
        }
        if (IsPrinter(dc)) {
            // Filled with the brush only, with no outline. Success is reported even when no cairo
            // context draws anything.
            RECTL r{Shifted(rect->left, dc->org.x), Shifted(rect->top, dc->org.y), Shifted(rect->right, dc->org.x),
                    Shifted(rect->bottom, dc->org.y)};
            Record(dc, gh::FillRectOp(r, PageBrushOf(b)));
            return 1;
        }
        cairo_t* cr = Begin(dc);
        if (!cr)
            return 1;
        AddRect(cr, *rect);
        FillWithBrush(cr, b, false);
        cairo_restore(cr);
        return 1;
    });
}

int FrameRect(HDC h, const RECT* rect, HBRUSH brush)
{
    return hxt::Guarded<int>(0, [&]() -> int {
        if (!rect)
            return 0;
        // Four one-pixel bands inside the rectangle; the corners are covered twice. For 0,0,10,5
        // they are rows 0 and 4 across x 0 to 10, and columns 0 and 9 across its height.
        RECT edges[4] = {{rect->left, rect->top, rect->right, rect->top + 1},
                         {rect->left, rect->bottom - 1, rect->right, rect->bottom},
                         {rect->left, rect->top, rect->left + 1, rect->bottom},
                         {rect->right - 1, rect->top, rect->right, rect->bottom}};
        // Stops at the first edge that fails. FillRect checks the context.
        for (const RECT& e : edges)
            if (!FillRect(h, &e, brush))
                return 0;
        return 1;
    });
}

BOOL InvertRect(HDC h, const RECT* rect)
{
    return hxt::Guarded<BOOL>(FALSE, [&]() -> BOOL {
        DC* dc = Need(h);
        if (!dc || !rect)
            return FALSE;
        cairo_t* cr = Begin(dc);
        if (!cr)
            return TRUE;
        // Difference with white takes each opaque channel c to 255 − c.
        cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
        cairo_set_source_rgb(cr, 1, 1, 1);
        AddRect(cr, *rect);
        cairo_fill(cr);
        cairo_restore(cr);
        return TRUE;
    });
}

BOOL PatBlt(HDC h, int x, int y, int width, int height, DWORD rop)
{
    return hxt::Guarded<BOOL>(FALSE, [&]() -> BOOL {
        DC* dc = Need(h);
        if (!dc)
            return FALSE;
        // The width and height become the right and bottom edges as given, without normalising.
        RECT r{x, y, x + width, y + height};
        if (rop == BLACKNESS)
            return FillRect(h, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        if (rop == WHITENESS)
            return FillRect(h, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        if (rop == DSTINVERT)
            return InvertRect(h, &r);
        // Any other raster code fills with the context's current brush.
        return FillRect(h, &r, static_cast<HBRUSH>(dc->brush));
    });
}

COLORREF SetPixel(HDC h, int x, int y, COLORREF color)
{
    return hxt::Guarded<COLORREF>(CLR_INVALID, [&]() -> COLORREF {
        // The pixel is a 1x1 FillRect with a temporary solid brush. The requested colour is
        // returned even when nothing is drawn.
        HBRUSH b = CreateSolidBrush(color);
        RECT r{x, y, x + 1, y + 1};
        FillRect(h, &r, b);
        DeleteObject(b);
        return color;
    });
}

COLORREF GetPixel(HDC h, int x, int y)
{
    DC* dc = Need(h);
    if (!dc || !dc->cr)
        return CLR_INVALID;
    cairo_surface_t* s = cairo_get_target(dc->cr);
    // Only image surfaces can be read back.
    if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE)
        return CLR_INVALID;
    cairo_surface_flush(s);
    // The sums are 64-bit, so bounds plus origin plus the point cannot overflow before the bounds
    // test.
    const int64_t px = int64_t(dc->bounds.left) + dc->org.x + x, py = int64_t(dc->bounds.top) + dc->org.y + y;
    if (px < dc->bounds.left || py < dc->bounds.top || px >= dc->bounds.right || py >= dc->bounds.bottom)
        return CLR_INVALID;
    uint32_t v = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                   size_t(py) * cairo_image_surface_get_stride(s))[px];
    // The ARGB32 word holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
    return RGB(BYTE(v >> 16), BYTE(v >> 8), BYTE(v));
}

BOOL ExtTextOutW(HDC h, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx)
{
    return hxt::Guarded<BOOL>(FALSE, [&]() -> BOOL {
        DC* dc = Need(h);
        if (!dc)
            return FALSE;
        std::u16string s = TextOf(text, int(count));
        LOGFONTW font = FontOrDefault(static_cast<HFONT>(dc->font));
        const bool glyphs = (options & ETO_GLYPH_INDEX) != 0;
        // Glyph indices are refused on screens before any drawing.
        if (glyphs && !IsPrinter(dc)) {
            // Glyph indices are drawn by the printer's engine only.
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        if (!Plain(dc)) {
            // The reference point, the font's size and the advances in device pixels.
            const Affine a = ToDevice(dc);
            // The scale along each axis is the length of the mapped unit vector. For a 90° turn,
            // m11 = 0 and m12 = 1, so sx = 1.
            const double sx = std::hypot(a.m11, a.m12), sy = std::hypot(a.m21, a.m22);
            LOGFONTW f = font;
            // At most 10000 pixels (17 inches at 600 dpi) high: glyphs are rendered whole.
            f.lfHeight = -std::clamp(DevRound(EmSize(font) * sy), LONG(1), LONG(10000));
            f.lfWidth = std::clamp(DevRound(font.lfWidth * sx), LONG(0), LONG(10000));
            std::vector<INT> advances;
            if (dx) {
                double at = 0;
                LONG placed = 0;
                // Advances are summed before rounding and each one is the difference of two
                // rounded sums, so rounding errors do not pile up. With dx 3,3,3 and sx 1.4 the
                // sums 4.2, 8.4 and 12.6 round to 4, 8 and 13, giving 4,4,5.
                for (UINT i = 0; i < count; ++i) {
                    at += dx[i] * sx;
                    const LONG next = DevRound(at);
                    advances.push_back(next - placed);
                    placed = next;
                }
            }
            RECT box{};
            if (rect)
                box = DeviceRect(dc, rect->left, rect->top, rect->right, rect->bottom);
            const LONG px = DevRound(Px(a, x, y));
            const LONG py = DevRound(Py(a, x, y));
            // The scaled font goes straight into the slot and not through SelectObject, so no
            // selectedIn mark changes. It is put back and deleted after the nested call.
            HFONT scaled = CreateFontIndirectW(&f);
            const HGDIOBJ held = dc->font;
            dc->font = scaled;
            BOOL ok;
            {
                PlainScope plain(dc);
                // The text and count are passed unchanged. The advances, when given, are the
                // device ones.
                ok = ExtTextOutW(h, px, py, options, rect ? &box : nullptr, text, count, dx ? advances.data() : nullptr);
            }
            dc->font = held;
            DeleteObject(scaled);
            return ok;
        }
        LONG ascent = FontAscent(font);
        // The alignment: x and y name the left, right or centre, and the top, baseline or bottom.
        const UINT align = dc->space.textAlign;
        // TA_RIGHT's bit lies inside TA_CENTER, so masking with TA_CENTER gives left, right or
        // centre. A centred width of 41 moves x back by 20.
        if ((align & TA_CENTER) == TA_RIGHT || (align & TA_CENTER) == TA_CENTER) {
            LONG width = 0;
            if (dx)
                for (UINT i = 0; i < count; ++i)
                    width += dx[i];
            else
                width = TextSize(font, s).cx;
            x -= (align & TA_CENTER) == TA_CENTER ? width / 2 : width;
        }
        // TA_BASELINE contains TA_BOTTOM's bit, so it is tested first. From here on, y is the top
        // of the text cell.
        if ((align & TA_BASELINE) == TA_BASELINE)
            y -= ascent;
        else if (align & TA_BOTTOM)
            y -= FontHeight(font);
        if (IsPrinter(dc)) {
            if ((options & ETO_OPAQUE) && rect) {
                // ETO_OPAQUE fills the rectangle with the background colour through a temporary
                // brush, recorded before the text.
                HBRUSH b = CreateSolidBrush(dc->backColor);
                FillRect(h, rect, b);
                DeleteObject(b);
            }
            if (s.empty())
                return TRUE;
            std::u16string face(font.lfFaceName, std::find(font.lfFaceName, font.lfFaceName + LF_FACESIZE, u'\0'));
            // The page places text by its baseline: the cell top plus the ascent, plus the origin.
            const POINTL at{Shifted(x, dc->org.x), Shifted(y, int64_t(dc->org.y) + ascent)};
            gh::PageOp op = gh::TextOp(at, s, FamilyOf(face), LONG(std::lround(EmSize(font))), dc->textColor,
                                       font.lfEscapement);
            op.bold = font.lfWeight >= 600;
            op.italic = font.lfItalic != 0;
            op.glyphIndices = glyphs;
            if (dx) {
                // Exactly count advances are read from dx.
                op.advances.assign(dx, dx + count);
                // The last advance places nothing; the text's box still needs its glyph's width
                // (writers often store 0 there).
                if (!glyphs)
                    op.advances.back() = std::max<LONG>(op.advances.back(), TextSize(font, s.substr(s.size() - 1)).cx);
            }
            // The page draws the background box itself only when the rectangle was not already
            // filled.
            op.opaque = dc->bkMode == OPAQUE && !(options & ETO_OPAQUE);
            op.back = dc->backColor;
            Record(dc, std::move(op));
            return TRUE;
        }
        cairo_t* cr = Begin(dc);
        if (!cr)
            return TRUE;
        // The clip is taken inside Begin's save, so the cairo_restore below removes it.
        if (rect && (options & ETO_CLIPPED)) {
            AddRect(cr, *rect);
            cairo_clip(cr);
        }
        if (rect && (options & ETO_OPAQUE)) {
            SetColor(cr, dc->backColor);
            AddRect(cr, *rect);
            cairo_fill(cr);
        } else if (dc->bkMode == OPAQUE && !s.empty()) {
            SIZE size = TextSize(font, s);
            SetColor(cr, dc->backColor);
            cairo_rectangle(cr, x, y, size.cx, size.cy);
            cairo_fill(cr);
        }
        // Escapement is in tenths of a degree counterclockwise, so it is negated for cairo's
        // downward y: 900 turns the text to read upwards. This branch does not read dx.
        if (font.lfEscapement) {
            cairo_translate(cr, x, y);
            cairo_rotate(cr, -static_cast<double>(font.lfEscapement) * M_PI / 1800.0);
            DrawTextAt(cr, font, 0, ascent, s, dc->textColor);
        } else if (dx) {
            double px = x;
            for (size_t i = 0; i < s.size(); ++i) {
                DrawTextAt(cr, font, px, y + ascent, s.substr(i, 1), dc->textColor);
                px += dx[i];
            }
        } else {
            DrawTextAt(cr, font, x, y + ascent, s, dc->textColor);
        }
        cairo_restore(cr);
        return TRUE;
    });
}

BOOL ExtTextOutA(HDC h, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx)
{
    std::u16string s = TextOfA(text, int(count));
    // One advance a character: a single-byte code page keeps the count.
    std::vector<INT> advances;
    if (dx)
        advances.assign(dx, dx + std::min<size_t>(count, s.size()));
    advances.resize(s.size(), 0);
    return ExtTextOutW(h, x, y, options, rect, s.c_str(), UINT(s.size()), dx ? advances.data() : nullptr);
}

BOOL TextOutW(HDC h, int x, int y, LPCWSTR text, int count)
{
    // A negative count becomes 0, so no text is drawn.
    return ExtTextOutW(h, x, y, 0, nullptr, text, UINT(std::max(count, 0)), nullptr);
}

BOOL TextOutA(HDC h, int x, int y, LPCSTR text, int count)
{
    // Here a negative count reaches TextOfA unchanged and reads up to the NUL.
    std::u16string s = TextOfA(text, count);
    return ExtTextOutW(h, x, y, 0, nullptr, s.c_str(), UINT(s.size()), nullptr);
}

BOOL GetTextExtentPoint32W(HDC h, LPCWSTR text, int count, SIZE* size)
{
    DC* dc = Need(h);
    if (!dc || !size || count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *size = TextSize(FontOrDefault(static_cast<HFONT>(dc->font)), TextOf(text, count));
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC h, LPCSTR text, int count, SIZE* size)
{
    std::u16string s = TextOfA(text, count);
    return GetTextExtentPoint32W(h, s.c_str(), int(s.size()), size);
}

DWORD GetGlyphIndicesW(HDC h, LPCWSTR text, int count, WORD* indices, DWORD flags)
{
    DC* dc = Need(h);
    if (!dc || !text || !indices || count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return GDI_ERROR;
    }
    const LOGFONTW font = FontOrDefault(static_cast<HFONT>(dc->font));
    const std::u16string face(font.lfFaceName, std::find(font.lfFaceName, font.lfFaceName + LF_FACESIZE, u'\0'));
    std::vector<WORD> out;
    // The engine fills out. The caller's array receives as many entries as the engine produced,
    // and that number is returned.
    if (!hxt::eng::GlyphIndices(FamilyOf(face), font.lfWeight >= 600, font.lfItalic != 0, TextOf(text, count), &out,
                                (flags & GGI_MARK_NONEXISTING_GLYPHS) != 0)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return GDI_ERROR;
    }
    std::copy(out.begin(), out.end(), indices);
    return DWORD(out.size());
}

DWORD GetGlyphOutlineW(HDC h, UINT glyph, UINT format, GLYPHMETRICS* metrics, DWORD, void*, const MAT2* matrix)
{
    DC* dc = Need(h);
    if (!dc || !metrics || !matrix) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return GDI_ERROR;
    }
    // Each entry is a 16.16 fixed value, so the identity means 1.0 on the diagonal and 0
    // elsewhere.
    const bool identity = matrix->eM11.value == 1 && matrix->eM11.fract == 0 && matrix->eM22.value == 1 &&
                          matrix->eM22.fract == 0 && matrix->eM12.value == 0 && matrix->eM12.fract == 0 &&
                          matrix->eM21.value == 0 && matrix->eM21.fract == 0;
    // Only metrics are answered, optionally by glyph index. Any outline format or other matrix
    // sets ERROR_NOT_SUPPORTED.
    if ((format & ~UINT(GGO_GLYPH_INDEX)) != GGO_METRICS || !identity) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return GDI_ERROR;
    }
    const LOGFONTW font = FontOrDefault(static_cast<HFONT>(dc->font));
    const std::u16string face(font.lfFaceName, std::find(font.lfFaceName, font.lfFaceName + LF_FACESIZE, u'\0'));
    // The size text in this font is drawn at on the device, as ExtTextOutW gives it.
    LONG em = LONG(std::lround(EmSize(font)));
    if (!Plain(dc)) {
        const Affine a = ToDevice(dc);
        // The same vertical scale and the same 1 to 10000 clamp that ExtTextOutW applies.
        em = std::clamp(DevRound(EmSize(font) * std::hypot(a.m21, a.m22)), LONG(1), LONG(10000));
    }
    if (!hxt::eng::GlyphDrawn(FamilyOf(face), em, font.lfEscapement, font.lfWeight >= 600, font.lfItalic != 0, glyph,
                              (format & GGO_GLYPH_INDEX) != 0, metrics))
        return GDI_ERROR;  // the engine's error
    // Success returns 0. The buffer arguments are not read.
    return 0;
}

BOOL GetTextMetricsW(HDC h, TEXTMETRICW* tm)
{
    DC* dc = Need(h);
    if (!dc || !tm)
        return FALSE;
    LOGFONTW font = FontOrDefault(static_cast<HFONT>(dc->font));
    // Zeroed first, so every field not set below reads 0.
    std::memset(tm, 0, sizeof *tm);
    tm->tmHeight = FontHeight(font);
    tm->tmAscent = FontAscent(font);
    tm->tmDescent = tm->tmHeight - tm->tmAscent;
    // The 52 letters' width divided by 52, at least 1. For a width of 520 this gives 10.
    tm->tmAveCharWidth = std::max<LONG>(1, TextSize(font, u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").cx / 52);
    // The widest character is taken to be "W".
    tm->tmMaxCharWidth = TextSize(font, u"W").cx;
    // Weight 0 (don't care) is reported as FW_NORMAL.
    tm->tmWeight = font.lfWeight ? font.lfWeight : FW_NORMAL;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = u'?';
    tm->tmBreakChar = u' ';
    tm->tmCharSet = font.lfCharSet;
    return TRUE;
}

// Lines of a DrawText, broken at words to fit width when asked.
static std::vector<std::u16string> BreakLines(const LOGFONTW& font, const std::u16string& text, LONG width, UINT format)
{
    // The first pass splits paragraphs at CR, LF or CRLF, counted as one break each, unless
    // DT_SINGLELINE is set. It drops a lone & and keeps one of "&&", and turns tabs into spaces.
    std::vector<std::u16string> paragraphs;
    std::u16string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (!(format & DT_SINGLELINE) && (c == u'\n' || c == u'\r')) {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            paragraphs.push_back(cur);
            cur.clear();
            continue;
        }
        if (c == u'&' && !(format & DT_NOPREFIX)) {
            if (i + 1 < text.size() && text[i + 1] == u'&')
                cur += u'&', ++i;
            continue;
        }
        if (c == u'\t')
            c = u' ';
        cur += c;
    }
    paragraphs.push_back(cur);
    // Word breaking applies only with DT_WORDBREAK and without DT_SINGLELINE.
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE))
        return paragraphs;
    std::vector<std::u16string> lines;
    for (const std::u16string& p : paragraphs) {
        std::u16string line;
        size_t i = 0;
        // An empty paragraph still takes one line, so blank lines keep their height.
        if (p.empty())
            lines.push_back(u"");
        while (i < p.size()) {
            // Words are split at single spaces, so a run of spaces yields empty words.
            size_t j = p.find(u' ', i);
            std::u16string word = p.substr(i, j == std::u16string::npos ? std::u16string::npos : j - i);
            std::u16string trial = line.empty() ? word : line + u" " + word;
            // Greedy filling: a word that would exceed the width starts a new line. A word wider
            // than the width stays whole on its own line. At width 50, with 20-pixel words and a
            // 5-pixel space, "aa bb cc" gives "aa bb" (45) and "cc".
            if (!line.empty() && TextSize(font, trial).cx > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = trial;
            }
            i = j == std::u16string::npos ? p.size() : j + 1;
        }
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

int DrawTextW(HDC h, LPCWSTR text, int count, RECT* rect, UINT format)
{
    DC* dc = Need(h);
    if (!dc || !rect)
        return 0;
    LOGFONTW font = FontOrDefault(static_cast<HFONT>(dc->font));
    // Lines are broken at the rectangle's width in the font's logical size.
    std::vector<std::u16string> lines = BreakLines(font, TextOf(text, count), rect->right - rect->left, format);
    LONG lineHeight = FontHeight(font);
    LONG total = lineHeight * LONG(lines.size());
    // DT_CALCRECT draws nothing. It sets the bottom, and it sets the right edge only when not word
    // breaking, then returns the total height.
    if (format & DT_CALCRECT) {
        LONG w = 0;
        for (auto& l : lines)
            w = std::max(w, TextSize(font, l).cx);
        if (!(format & DT_WORDBREAK))
            rect->right = rect->left + w;
        rect->bottom = rect->top + total;
        return total;
    }
    LONG y = rect->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - lineHeight;
    }
    int oldMode = dc->bkMode;
    for (auto& l : lines) {
        LONG w = TextSize(font, l).cx;
        LONG x = rect->left;
        // Centring: left 10, right 110 and width 40 give x = 40.
        if (format & DT_CENTER)
            x = Shifted(rect->left, (int64_t(rect->right) - rect->left - w) / 2);
        else if (format & DT_RIGHT)
            x = Shifted(rect->right, -int64_t(w));
        RECT clip = *rect;
        // Each line is clipped to the whole rectangle unless DT_NOCLIP is set.
        ExtTextOutW(h, x, y, (format & DT_NOCLIP) ? 0 : ETO_CLIPPED, &clip, l.c_str(), UINT(l.size()), nullptr);
        y += lineHeight;
    }
    dc->bkMode = oldMode;
    return total;
}

int DrawTextA(HDC h, LPCSTR text, int count, RECT* rect, UINT format)
{
    std::u16string s = TextOfA(text, count);
    return DrawTextW(h, s.c_str(), int(s.size()), rect, format);
}

// A page bitmap drawn on a printer's page: its part s into x, y, w, h.
static void RecordBitmap(DC* dst, std::shared_ptr<gh::PageBitmap> bm, int x, int y, int w, int h, RECTL s, DWORD rop)
{
    // The destination box is offset by the viewport origin.
    const LONG dx = Shifted(x, dst->org.x), dy = Shifted(y, dst->org.y);
    RECTL d{dx, dy, Shifted(dx, w), Shifted(dy, h)};
    // Bits 16 to 23 of a raster code hold the ternary operation, so SRCCOPY (0x00CC0020) yields
    // 0xCC.
    gh::PageOp op = gh::BitmapOp(std::move(bm), d, (rop >> 16) & 0xFF, s);
    // The page knows only HALFTONE and COLORONCOLOR.
    op.stretchMode = dst->stretchMode == HALFTONE ? HALFTONE : COLORONCOLOR;
    Record(dst, std::move(op));
}

static BOOL BlitSurface(DC* dst, cairo_surface_t* src, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                        DWORD rop)
{
    // The whole source image becomes the page bitmap, and the source rectangle picks the part
    // drawn.
    if (IsPrinter(dst)) {
        // The part of the source as a 24-bit page bitmap.
        RecordBitmap(dst, std::make_shared<gh::PageBitmap>(PageBitmapOf(src)), x, y, w, h,
                     RECTL{sx, sy, Shifted(sx, sw), Shifted(sy, sh)}, rop);
        return TRUE;
    }
    cairo_t* cr = Begin(dst);
    if (!cr)
        return TRUE;
    // A zero size would divide by zero in the scale below, so it draws nothing.
    if (w == 0 || h == 0 || sw == 0 || sh == 0) {
        cairo_restore(cr);
        return TRUE;
    }
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    // The scale maps the source rectangle onto the destination: w 200 and sw 100 double it, and a
    // negative width mirrors it.
    cairo_scale(cr, double(w) / sw, double(h) / sh);
    cairo_set_source_surface(cr, src, -sx, -sy);
    cairo_pattern_set_filter(cairo_get_source(cr),
                             dst->stretchMode == HALFTONE ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    // Smoothing at the picture's edges takes the edge pixels, not the transparency outside.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    // Three raster codes map to cairo operators. Every other code copies the source, alpha
    // included.
    switch (rop) {
    case SRCAND: cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY); break;
    case SRCPAINT: cairo_set_operator(cr, CAIRO_OPERATOR_LIGHTEN); break;
    case SRCINVERT: cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE); break;
    default: cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE); break;
    }
    cairo_paint(cr);
    cairo_restore(cr);
    return TRUE;
}

BOOL StretchBlt(HDC dstH, int x, int y, int w, int h, HDC srcH, int sx, int sy, int sw, int sh, DWORD rop)
{
    return hxt::Guarded<BOOL>(FALSE, [&]() -> BOOL {
        DC* dst = Need(dstH);
        if (!dst)
            return FALSE;
        // Raster codes that do not read a source go to PatBlt, which never looks at the source
        // context.
        if (rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY || rop == DSTINVERT)
            return PatBlt(dstH, x, y, w, h, rop);
        DC* src = Need(srcH);
        if (!src || !src->cr)
            return FALSE;
        cairo_surface_t* s = cairo_get_target(src->cr);
        if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE)
            return FALSE;
        cairo_surface_flush(s);
        // The source point is moved by the source's bounds and viewport origin, as GetPixel does.
        sx = Shifted(sx, int64_t(src->bounds.left) + src->org.x);
        sy = Shifted(sy, int64_t(src->bounds.top) + src->org.y);
        // The snapshot lets overlapping rectangles read the pixels as they were before the call.
        if (src == dst) {
            // Copy first: a blit within one surface.
            cairo_surface_t* copy = cairo_surface_create_similar_image(s, CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                                                       cairo_image_surface_get_height(s));
            cairo_t* c = cairo_create(copy);
            cairo_set_source_surface(c, s, 0, 0);
            cairo_paint(c);
            cairo_destroy(c);
            BOOL ok = BlitSurface(dst, copy, x, y, w, h, sx, sy, sw, sh, rop);
            cairo_surface_destroy(copy);
            return ok;
        }
        return BlitSurface(dst, s, x, y, w, h, sx, sy, sw, sh, rop);
    });
}

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop)
{
    // The source size is the destination size, so nothing is stretched.
    return StretchBlt(dst, x, y, w, h, src, sx, sy, w, h, rop);
}

int StretchDIBits(HDC h, int x, int y, int w, int hh, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop)
{
    return hxt::Guarded<int>(0, [&]() -> int {
        DC* dc = Need(h);
        // Only colour-table-free RGB usage is accepted.
        if (!dc || !info || !bits || usage != DIB_RGB_COLORS) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (!Plain(dc)) {
            // The destination in device pixels; a mirrored one is drawn unmirrored.
            const RECT d = DeviceRect(dc, x, y, Shifted(x, w), Shifted(y, hh));
            PlainScope plain(dc);
            return StretchDIBits(h, d.left, d.top, d.right - d.left, d.bottom - d.top, sx, sy, sw, sh, bits, info, usage,
                                 rop);
        }
        const BITMAPINFOHEADER& hd = info->bmiHeader;
        const int64_t rows = hd.biHeight < 0 ? -int64_t(hd.biHeight) : hd.biHeight;
        // Rows are padded to 32 bits: width 3 at 24 bits gives (72 + 31)/32 = 3 words, 12 bytes,
        // per row. A negative width counts as 0.
        size_t size = ((size_t(std::max<LONG>(hd.biWidth, 0)) * hd.biBitCount + 31) / 32) * 4 * size_t(rows);
        // A 24-bit picture on a printer's page whose part drawn lies within it: its rows are the
        // page bitmap's (blue, green, red), so the part goes to the page in one copy.
        if (IsPrinter(dc) && hd.biSize >= sizeof hd && hd.biCompression == BI_RGB && hd.biBitCount == 24 &&
            hd.biWidth > 0 && rows > 0 && sw > 0 && sh > 0 && sx >= 0 && sy >= 0 && int64_t(sx) + sw <= hd.biWidth &&
            int64_t(sy) + sh <= rows) {
            // The source stride, worked out the same way as size.
            const size_t from = ((size_t(hd.biWidth) * 24 + 31) / 32) * 4;
            auto bm = std::make_shared<gh::PageBitmap>();
            bm->format = BMF_24BPP;
            bm->width = sw;
            bm->height = sh;
            bm->stride = LONG(((size_t(sw) * 24 + 31) / 32) * 4);
            bm->bits.reserve(size_t(bm->stride) * size_t(sh));
            // The advice covers the reserved capacity before the rows are appended.
            hxt::AdviseHugePages(bm->bits.data(), bm->bits.capacity());
            // Source rows count from the bottom of a bottom-up DIB.
            const int64_t top = hd.biHeight > 0 ? rows - sy - sh : sy;
            for (int64_t r = top; r < top + sh; ++r) {
                // Top-down row 70 is stored row 29, so stored rows 29 down to 10 are copied, and
                // the page bitmap ends up top-down.
                const int64_t stored = hd.biHeight > 0 ? rows - 1 - r : r;
                const BYTE* row = static_cast<const BYTE*>(bits) + size_t(stored) * from + size_t(sx) * 3;
                bm->bits.insert(bm->bits.end(), row, row + size_t(sw) * 3);
                // Each row is padded with zeros to the page stride.
                bm->bits.resize(bm->bits.size() + (size_t(bm->stride) - size_t(sw) * 3), 0);
            }
            RecordBitmap(dc, std::move(bm), x, y, w, hh, RECTL{0, 0, sw, sh}, rop);
            return sh;
        }
        cairo_surface_t* s = nullptr;
        if (hd.biCompression == BI_RLE8 || hd.biCompression == BI_RLE4) {
            // Run-length codes of biSizeImage bytes, drawn as the plain picture they decode to.
            std::vector<BYTE> plain;
            // The palette has biClrUsed entries, or 2 to the bit count (capped at 8 bits), and
            // never more than 256. Eight bits with biClrUsed 0 gives 256 entries; four bits gives
            // 16.
            const size_t colours = std::min<size_t>(hd.biClrUsed ? hd.biClrUsed : 1u << std::min<WORD>(hd.biBitCount, 8), 256);
            // biSize is bounded before it sizes the header copy.
            if (hd.biSize >= sizeof hd && hd.biSize <= 1024 && DecodeRle(hd, static_cast<const BYTE*>(bits), hd.biSizeImage, plain)) {
                std::vector<BYTE> head(hd.biSize + colours * sizeof(RGBQUAD));
                // The header and palette are copied from info, so it must hold that many bytes.
                std::memcpy(head.data(), info, head.size());
                reinterpret_cast<BITMAPINFOHEADER*>(head.data())->biCompression = BI_RGB;
                s = SurfaceFromDib(reinterpret_cast<const BITMAPINFO*>(head.data()), plain.data(), plain.size());
            }
        } else {
            // The computed byte count goes along with the bits.
            s = SurfaceFromDib(info, bits, size);
        }
        if (!s) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // A source rectangle far outside any picture this layer reads draws nothing.
        constexpr int kReach = 1 << 24;
        // For example, sx = 20000000 is refused and the surface is freed.
        for (int v : {sx, sy, sw, sh})
            if (v < -kReach || v > kReach) {
                cairo_surface_destroy(s);
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
        // Source rows count from the bottom of a bottom-up DIB.
        int top = hd.biHeight > 0 ? int(rows) - sy - sh : sy;
        BOOL ok = BlitSurface(dc, s, x, y, w, hh, sx, top, sw, sh, rop);
        cairo_surface_destroy(s);
        // On success the returned count is sh, whatever the clipping leaves visible.
        return ok ? sh : 0;
    });
}

int SetDIBitsToDevice(HDC h, int x, int y, DWORD w, DWORD hh, int sx, int sy, UINT, UINT lines, const void* bits,
                      const BITMAPINFO* info, UINT usage)
{
    // The width and height are used as both source and destination size, with SRCCOPY. The
    // caller's line count is returned on success.
    return StretchDIBits(h, x, y, int(w), int(hh), sx, sy, int(w), int(hh), bits, info, usage, SRCCOPY) ? int(lines) : 0;
}

int SelectClipRgn(HDC h, HRGN region)
{
    return hxt::Guarded<int>(0, [&]() -> int {
        DC* dc = Need(h);
        if (!dc)
            return 0;
        GdiObject* r = Obj(region, ObjType::Region);
        // A handle that is not a region fails before the clip paths are touched.
        if (region && !r)
            return 0;
        // Selecting a region, or none, always drops the clip paths.
        dc->space.hasClipPath = false;
        dc->space.clipPaths.clear();
        if (!region) {
            dc->hasClip = false;
            dc->clip.clear();
            if (IsPrinter(dc))
                Record(dc, gh::ClipResetOp());
            return SIMPLEREGION;
        }
        if (!r)
            return 0;
        dc->hasClip = true;
        // The region's rectangles become the clip as given. The page's copy is offset by the
        // origin.
        dc->clip = r->rects;
        if (IsPrinter(dc)) {
            std::vector<RECTL> rects;
            for (const RECT& rc : r->rects)
                rects.push_back(RECTL{Shifted(rc.left, dc->org.x), Shifted(rc.top, dc->org.y), Shifted(rc.right, dc->org.x),
                                      Shifted(rc.bottom, dc->org.y)});
            Record(dc, gh::ClipRectsOp(rects));
        }
        // The result counts the rectangles: none gives NULLREGION, one SIMPLEREGION, more
        // COMPLEXREGION.
        return dc->clip.empty() ? NULLREGION : dc->clip.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
    });
}

int IntersectClipRect(HDC h, int l, int t, int r, int b)
{
    return hxt::Guarded<int>(0, [&]() -> int {
        DC* dc = Need(h);
        if (!dc)
            return 0;
        if (!Plain(dc)) {
            const RECT d = DeviceRect(dc, l, t, r, b);
            PlainScope plain(dc);
            return IntersectClipRect(h, d.left, d.top, d.right, d.bottom);
        }
        // Offset by the origin into the form the stored clip uses.
        HRGN cut =
            CreateRectRgn(Shifted(l, dc->org.x), Shifted(t, dc->org.y), Shifted(r, dc->org.x), Shifted(b, dc->org.y));
        int result;
        if (dc->hasClip) {
            HRGN cur = CreateRectRgn(0, 0, 0, 0);
            // The existing clip is loaded into a temporary region so CombineRgn can intersect it.
            // SelectClipRgn copies the result, so both temporaries are deleted afterwards.
            Obj(cur, ObjType::Region)->rects = dc->clip;
            CombineRgn(cur, cur, cut, RGN_AND);
            result = SelectClipRgn(h, cur);
            DeleteObject(cur);
        } else {
            result = SelectClipRgn(h, cut);
        }
        DeleteObject(cut);
        return result;
    });
}

int GetClipBox(HDC h, RECT* rect)
{
    DC* dc = Need(h);
    if (!dc || !rect)
        return 0;
    // With no clip, the box is the whole drawing area.
    RECT b{0, 0, dc->bounds.right - dc->bounds.left, dc->bounds.bottom - dc->bounds.top};
    if (dc->hasClip && !dc->clip.empty()) {
        b = dc->clip[0];
        // The bounding box of every clip rectangle. For {0,0,10,10} and {20,5,30,15} it is
        // 0,0,30,15.
        for (const RECT& r : dc->clip) {
            b.left = std::min(b.left, r.left);
            b.top = std::min(b.top, r.top);
            b.right = std::max(b.right, r.right);
            b.bottom = std::max(b.bottom, r.bottom);
        }
    }
    // Clip paths narrow the box to their bounds (the points of their curves included), each
    // intersected with the clip before it or put in its place.
    if (dc->space.hasClipPath)
        for (const ClipFigure& f : dc->space.clipPaths) {
            double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
            for (const DevStep& s : f.path)
                for (int i = 0; i < (s.kind == DevStep::Bezier ? 3 : s.kind == DevStep::Close ? 0 : 1); ++i) {
                    x0 = std::min(x0, s.x[i]), y0 = std::min(y0, s.y[i]);
                    x1 = std::max(x1, s.x[i]), y1 = std::max(y1, s.y[i]);
                }
            auto px = [](double v) { return LONG(std::clamp(v, double(INT32_MIN), double(INT32_MAX))); };
            // A path with no points gives an empty box.
            const RECT p = x1 < x0 ? RECT{0, 0, 0, 0}
                                   : RECT{px(std::floor(x0)), px(std::floor(y0)), px(std::ceil(x1)), px(std::ceil(y1))};
            b = f.intersected ? RECT{std::max(b.left, p.left), std::max(b.top, p.top), std::min(b.right, p.right),
                                     std::min(b.bottom, p.bottom)}
                              : p;
        }
    if (b.right <= b.left || b.bottom <= b.top) {
        *rect = RECT{0, 0, 0, 0};
        return NULLREGION;
    }
    // The origin is taken back out, so the box is in logical coordinates: with org (5,5),
    // 0,0,30,15 becomes -5,-5,25,10.
    const int64_t ox = -int64_t(dc->org.x), oy = -int64_t(dc->org.y);
    *rect = RECT{Shifted(b.left, ox), Shifted(b.top, oy), Shifted(b.right, ox), Shifted(b.bottom, oy)};
    return SIMPLEREGION;
}

BOOL FillRgn(HDC h, HRGN region, HBRUSH brush)
{
    return hxt::Guarded<BOOL>(FALSE, [&]() -> BOOL {
        GdiObject* r = Obj(region, ObjType::Region);
        if (!r)
            return FALSE;
        // The region's rectangles are filled through FillRect as if they were logical rectangles.
        // TRUE is returned whatever each fill returns.
        for (const RECT& rc : r->rects)
            FillRect(h, &rc, brush);
        return TRUE;
    });
}

}  // extern "C"
