// GDI objects and device contexts, shared by the gdi and user areas.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win/wingdi.h"

namespace hxt::gdihost {
struct Page;
struct PageBrush;
struct PageOp;
}

namespace hxt::gdi {

// Adds r, moved by (dx, dy), to the path; the sides are taken in double so that far-out
// rectangles from outside data cannot overflow.
inline void AddRect(cairo_t* cr, const RECT& r, double dx = 0, double dy = 0)
{
    cairo_rectangle(cr, double(r.left) + dx, double(r.top) + dy, double(r.right) - double(r.left),
                    double(r.bottom) - double(r.top));
}

enum class ObjType { Pen, Brush, Font, Bitmap, Region, Icon };

struct GdiObject {
    ObjType type;
    bool stock = false;
    int style = 0;  // pen or brush style
    int width = 0;  // pen width in logical units (0: one device pixel)
    COLORREF color = 0;
    int hatch = 0;
    LOGFONTW font{};
    // Bitmaps and icons: the pixels as an ARGB32 image surface. A DIB section keeps its own
    // bits, which are read whenever it is drawn and written back after drawing into it.
    cairo_surface_t* surface = nullptr;
    int bpp = 32;
    bool dib = false;
    BITMAPINFOHEADER dibHeader{};
    std::vector<RGBQUAD> palette{};
    std::vector<BYTE> bits{};
    HDC selectedIn = nullptr;
    std::vector<RECT> rects{};  // regions
    DWORD penFlags = 0;       // ExtCreatePen: PS_GEOMETRIC, end cap and join bits
};

struct PrinterJob;
struct PrinterJobDeleter {
    void operator()(PrinterJob* job) const;
};

// An affine transform: x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy.
struct Affine {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
    bool Identity() const { return m11 == 1 && m12 == 0 && m21 == 0 && m22 == 1 && dx == 0 && dy == 0; }
};
Affine Then(const Affine& first, const Affine& second);  // first, then second

// A path in device pixels.
struct DevStep {
    enum Kind { Move, Line, Bezier, Close } kind = Move;
    double x[3]{}, y[3]{};
};
using DevPath = std::vector<DevStep>;

// A clip path: its figures, the fill mode that makes its inside, and whether it was
// intersected with the clip in force (RGN_AND) rather than put in its place.
struct ClipFigure {
    DevPath path;
    bool winding = false;
    bool intersected = false;
};

// How logical units become device pixels, and what else SaveDC keeps.
struct DcSpace {
    int mapMode = MM_TEXT;
    int graphicsMode = GM_COMPATIBLE;
    POINT winOrg{0, 0};
    SIZE winExt{1, 1}, vpExt{1, 1};  // the viewport origin is DC::org
    Affine world;
    Affine outer;            // after the viewport: a metafile's reference device onto this context
    double pxPerMmX = 0, pxPerMmY = 0;  // metric mapping modes; 0: the context's own
    int polyFillMode = ALTERNATE;
    int arcDirection = AD_COUNTERCLOCKWISE;
    UINT textAlign = 0;
    double miterLimit = 10;
    bool hasClipPath = false;
    std::vector<ClipFigure> clipPaths;  // the clip is inside all of them
};

struct DcState {
    HGDIOBJ pen, brush, font;
    COLORREF text, back;
    int bkMode;
    POINT org;
    std::vector<RECT> clip;
    bool hasClip;
    DcSpace space;
    POINT cur;
};

struct DC {
    enum Kind { Window, Memory, Printer, Info } kind = Window;
    cairo_t* cr = nullptr;           // window and memory contexts
    bool ownsCairo = false;
    RECT bounds{};                   // drawable area in device pixels (before the origin)
    void* window = nullptr;          // HWND of a window context
    HGDIOBJ pen = nullptr, brush = nullptr, font = nullptr, bitmap = nullptr;
    COLORREF textColor = 0, backColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    POINT org{};
    POINT cur{};
    std::vector<RECT> clip;
    bool hasClip = false;
    int stretchMode = COLORONCOLOR;
    int rop2 = 13;  // R2_COPYPEN
    std::vector<DcState> saved;
    DcSpace space;
    bool inPath = false, figureOpen = false;
    DevPath path;  // the path being made, or made and not yet used
    std::unique_ptr<PrinterJob, PrinterJobDeleter> printer;
};

GdiObject* Obj(HGDIOBJ object, ObjType type);  // nullptr when not a live object of that type
GdiObject* AnyObj(HGDIOBJ object);
DC* DcOf(HDC dc);
// A context that draws onto cr (not owned) within bounds, for a window's painting.
HDC MakeCairoDC(cairo_t* cr, const RECT& bounds, void* window);
void FreeDC(HDC dc);

// Sets up cr for a drawing call of the context: origin, clip. Pair with cairo_restore.
cairo_t* Begin(DC* dc);

// Text with a LOGFONT: the face mapped to an installed family, the size in pixels.
void SelectFont(cairo_t* cr, const LOGFONTW& font);
LOGFONTW DefaultGuiFont();
LOGFONTW FontOrDefault(HFONT font);
SIZE TextSize(const LOGFONTW& font, const std::u16string& text);
LONG FontAscent(const LOGFONTW& font);
LONG FontHeight(const LOGFONTW& font);
void DrawTextAt(cairo_t* cr, const LOGFONTW& font, double x, double baseline, const std::u16string& text,
                COLORREF color);
std::string Utf8(const std::u16string& text);
void SetColor(cairo_t* cr, COLORREF color);

// A bitmap or icon as an image surface (nullptr when none); new objects from surfaces.
cairo_surface_t* SurfaceOf(HGDIOBJ bitmapOrIcon);
// Writes what was drawn into a DIB section's surface back into its bits.
void StoreDibBits(GdiObject* bitmap);
HBITMAP BitmapFromSurface(cairo_surface_t* surface);  // takes the reference
HICON IconFromSurface(cairo_surface_t* surface);      // takes the reference
// A device-independent bitmap (header, colours, bits) as an ARGB32 surface; nullptr when
// the format is not one this layer reads (1, 4, 8, 16, 24, 32 bits, BI_RGB).
cairo_surface_t* SurfaceFromDib(const BITMAPINFO* info, const void* bits, size_t bitsSize);
// The bytes of a packed DIB (BITMAPINFOHEADER, colours, bits) as a surface.
cairo_surface_t* SurfaceFromPackedDib(const void* data, size_t size);
// The rows of an RLE8 or RLE4 picture of header h, decoded from size bytes of codes into
// bottom-up rows of its bit count, padded to 4 bytes; pixels the codes skip or leave out
// are index 0. False when the codes are damaged or reach outside the picture.
bool DecodeRle(const BITMAPINFOHEADER& h, const BYTE* codes, size_t size, std::vector<BYTE>& rows);
// The brush's paint as cr's source: its colour, or its pattern repeated from the origin.
void SetBrushSource(cairo_t* cr, const GdiObject* brush);

// Coordinates (space.cpp): logical units to device pixels; true when they are the same but
// for the viewport origin, which the older drawing code applies itself.
Affine ToDevice(DC* dc);
// A device coordinate kept within what the drawing code handles (cairo keeps 24 integer bits).
inline double DevClamp(double v) { return v == v ? (v < -4.0e6 ? -4.0e6 : v > 4.0e6 ? 4.0e6 : v) : 0; }
// v + d held within LONG: far-out coordinates and origins saturate rather than wrap.
inline LONG Shifted(LONG v, int64_t d) { return LONG(std::clamp<int64_t>(v + d, INT32_MIN, INT32_MAX)); }
inline LONG DevRound(double v) { return LONG(DevClamp(v) < 0 ? DevClamp(v) - 0.5 : DevClamp(v) + 0.5); }
bool Plain(DC* dc);
double DeviceScale(DC* dc);  // device pixels a logical unit of length is worth
// Draws a device path with the context's pen and brush (or adds it to the path being made).
BOOL DrawDevPath(DC* dc, const DevPath& path, bool fill, bool stroke);
// The device path of logical figures: points with kinds as DevStep.
void AddLogical(DC* dc, DevPath& out, DevStep::Kind kind, const POINT* points, size_t count);
void ClipToPaths(cairo_t* cr, const std::vector<ClipFigure>& paths, double dx, double dy);
// The operation that puts a clip path in force on a printer context's page.
gdihost::PageOp ClipPathOpOf(const ClipFigure& figure, bool intersect);

// A brush as the page records it; an operation added to a printer context's page.
gdihost::PageBrush PageBrushOf(HGDIOBJ brush);
void Record(DC* dc, gdihost::PageOp op);
std::string FamilyOf(const std::u16string& face);
double EmSize(const LOGFONTW& font);

// Printer contexts (printer.cpp).
HDC CreatePrinterDC(const std::u16string& device, const void* devmode, bool infoOnly);
int PrinterCaps(DC* dc, int index);
// Records of drawing calls on a printer context's current page.
gdihost::Page* PrinterPage(DC* dc);

}  // namespace hxt::gdi
