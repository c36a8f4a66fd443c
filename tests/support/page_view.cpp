// The HXL interpreter: each command carried out on the page picture in the order the job
// gives it, with the graphics state of the page. Where the language leaves the look open it
// draws as the graphics engine's own drawing does on bitmaps:
// - hatches are the engine's 8 x 8 hatch cells, tiled from the page's top left;
// - fill masks and fill patterns are tiled from the page's top left (the driver has already
//   moved them to the brush origin), mask bits that are 0 take the current colour and bits
//   that are 1 the back colour, as the driver's two palette entries say;
// - raster operations work on whole RGB pixels bit by bit, after any halftoning would have
//   happened (a printer halftones what comes out);
// - cosmetic line styles are dashes of whole pixels, listed in kDashes;
// - the path is consumed by fill, eofill, stroke and eoclip.
#include "page_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "band_decode.h"
#include "glyph_decode.h"
#include "image_decode.h"
#include "jpeg_support.h"
#include "view_paint.h"
#include "view_text.h"

namespace hxt::pageview {

namespace jr = hxt::jobreader;

namespace {

// Every page starts filled with this colour. A decoded image pixel above it can only come from a
// bad palette index, which Image rejects.
constexpr uint32_t kWhite = 0xFFFFFF;

// Rows of the hatch cells by setsethatchpattern code: horizontal, vertical, lines rising to
// the right, lines falling to the right, cross, diagonal cross; most significant bit leftmost.
constexpr uint8_t kHatches[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}, {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0xFF}, {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},
};

// Dash lengths in pixels of the cosmetic line styles 1 to 4.
const std::vector<double> kDashes[5] = {{}, {18, 6}, {3, 3}, {9, 6, 3, 6}, {9, 3, 3, 3, 3, 3}};

// What each ink lets through: cyan, magenta, yellow, black, light cyan, light magenta.
struct Ink {
    // How much of each channel an ink lets through, from 0 to 255. EndBand multiplies a pixel's
    // channel by it and divides by 255, so white under cyan {0, 255, 255} becomes 0x00FFFF.
    uint8_t r, g, b;
};
// The index is the plane number of a data band with several planes. A band with one plane uses
// monoInk_ instead, so index 3 is what a mono job gets when it names no other ink.
constexpr Ink kInks[6] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0}, {150, 255, 255}, {255, 150, 255}};

// The operand is an ink level: 0 gives white and 255 gives black. For example, 64 gives g = 191,
// which is 0xBFBFBF. Only the low 8 bits are used.
uint32_t Grey(int64_t ink)
{
    const uint32_t g = 255u - uint32_t(ink & 0xFF);
    return g << 16 | g << 8 | g;
}

// Packs three channels as 0xRRGGBB and keeps only the low byte of each, so Rgb(255, 128, 0) is
// 0xFF8000.
uint32_t Rgb(int64_t r, int64_t g, int64_t b) { return uint32_t(r & 0xFF) << 16 | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF); }

// Page size in picture pixels and the margins that X and Y subtract. ReadGeometry reads it once
// from the PJL header, and StartPage sizes every canvas from it.
struct Geometry {
    int64_t width = 0, height = 0, left = 0, top = 0;
};

// The graphics state of one page. StartPage replaces it with these defaults, so nothing set on one
// page carries to the next.
struct State {
    // The current colour defaults to black and the back colour to white, both packed as 0xRRGGBB.
    uint32_t color = 0, back = kWhite;
    bool transparentBack = false;
    // The fillStyle values follow Brush's switch: 0 solid, 1 hatch, 2 fill mask, 3 fill pattern.
    // hatch indexes kHatches and is limited to 0 to 5 by sethatchpattern.
    int64_t fillStyle = 0, hatch = 0;
    // mask holds maskH rows of (maskW + 7) / 8 bytes each, with the most significant bit leftmost.
    int64_t maskW = 0, maskH = 0;
    std::vector<uint8_t> mask;
    int64_t patternW = 0, patternH = 0;
    // pattern holds patternW x patternH packed pixels, row by row, already converted through Grey
    // or Rgb.
    std::vector<uint32_t> pattern;
    // Line width is in wire units. The stroke command scales it to pixels and never lets it go
    // below one pixel.
    double lineWidth = 1;
    // lineStyle indexes kDashes, where style 0 has no dashes and so draws solid. cap and join are
    // passed straight to the stroker's pen.
    int64_t lineStyle = 0, cap = 0, join = 0;
    double miter = 10;
    // rop2 holds the ternary code that Rop2ToRop3 produced from setrop2; it is used by fills,
    // strokes, text and image masks. rop3 is used only by the other image commands.
    uint8_t rop2 = 0xF0, rop3 = 0xCC;
    // At most one of these is set: setclip clears clipPath, and eoclip clears clipRect.
    bool clipRect = false, clipPath = false;
    Box clipBox;
    Mask clipMask;
    Path path;
    // Set by moveto, lineto, curveto and rectangle, and cleared only by the reset at startpage.
    // Line commands, images and text fail without it.
    bool hasPoint = false;
    double x = 0, y = 0;  // current point, picture pixels
    // Filled by setcolorpalette. paletteimage refuses to run while it is empty, and Image copies
    // it into each decoded image.
    std::vector<uint32_t> palette;
    enum class Font { None, Device, Bitmap } font = Font::None;
    std::string deviceName;
    // Set for device fonts whose name contains "-H" or "-V". For bitmap fonts, Show uses bitmapSub
    // == 0 instead.
    bool shiftJis = false;
    double matrix[4] = {0, 0, 0, 0};  // wire a b c d
    // These stay -1 until findbitmapfont sets them.
    int64_t bitmapId = -1, bitmapSub = -1;
};

// One interpreter draws one job. It walks the commands in order, and at_ points at the current
// command so that Ops, Count and the error text all refer to it.
class Interpreter {
public:
    // Only references to the job and options are kept, so both must outlive Run. Finished pages
    // are appended to pages.
    Interpreter(const jr::Job& job, const ViewOptions& options, std::vector<PagePicture>* pages)
        : job_(job), options_(options), pages_(pages)
    {
    }

    // Runs every command and then checks that the job ended properly. The checks go in this order:
    // a page still open, then a missing endofjob, then a missing closing UEL, then a job with no
    // pages.
    bool Run(std::string* error)
    {
        // The reader's own error is returned as it stands, with no command location.
        if (!job_.ok)
            return Stop(*error, job_.error);
        if (!ReadGeometry())
            return Stop(*error, error_);
        // at_ must be set before Step, because the helpers read operands through it and the
        // failure message adds the command's name and byte offset.
        for (const jr::Command& c : job_.commands) {
            at_ = &c;
            if (!Step(c))
                return Stop(*error, error_ + " (" + c.name + " at byte " + std::to_string(c.offset) + ")");
        }
        at_ = nullptr;
        // The byte just past the last command, or 0 for a job without commands, used only in the
        // messages below.
        const size_t end = job_.commands.empty() ? 0 : job_.commands.back().offset + job_.commands.back().size;
        if (inPage_)
            return Stop(*error, "the job stops inside page " + std::to_string(pages_->size() + 1) + " at byte " +
                                    std::to_string(end) + ": no endpage");
        if (!endOfJob_)
            return Stop(*error, "the job stops at byte " + std::to_string(end) + " without endofjob");
        if (!closed_)
            return Stop(*error, "the job stops at byte " + std::to_string(end) + " without its closing UEL");
        if (pages_->empty())
            return Stop(*error, "the job has no page");
        return true;
    }

private:
    // Writes the caller's error string. Fail instead keeps the text in error_ so Run can add where
    // it happened. Both return false, so `return Fail(...)` ends the step.
    bool Stop(std::string& out, const std::string& what)
    {
        out = what;
        return false;
    }
    bool Fail(const std::string& what)
    {
        error_ = what;
        return false;
    }

    // Reads the four required page settings from the PJL header and the optional mono ink. The
    // first bad setting ends it with a message naming that setting.
    bool ReadGeometry()
    {
        // A setting is accepted only if it is a whole decimal number with nothing after it, from
        // lo to 1000000. For example, "4960" passes, while "4960mm" and "" both fail.
        auto number = [&](const char* name, int64_t* v, int64_t lo) {
            const std::string s = job_.PjlSetting(name);
            char* end = nullptr;
            const long long n = std::strtoll(s.c_str(), &end, 10);
            if (s.empty() || *end || n < lo || n > 1000000)
                return Fail(std::string("the job header has no usable ") + name);
            *v = n;
            return true;
        };
        if (!number("PAGEWIDTH", &geometry_.width, 1) || !number("PAGEHEIGHT", &geometry_.height, 1) ||
            !number("LEFTMARGIN", &geometry_.left, 0) || !number("TOPMARGIN", &geometry_.top, 0))
            return false;
        // Both factors are at most 1000000, so the product (at most 1e12) cannot overflow in 64
        // bits.
        if (uint64_t(geometry_.width) * uint64_t(geometry_.height) > options_.maxPixels)
            return Fail("the page of " + std::to_string(geometry_.width) + " x " + std::to_string(geometry_.height) +
                        " pixels is larger than the viewer draws");
        const std::string mono = job_.PjlSetting("MONOCOLOR");
        // A missing or unrecognised MONOCOLOR selects ink 3, black.
        monoInk_ = mono == "CYAN" ? 0 : mono == "MAGENTA" ? 1 : mono == "YELLOW" ? 2 : 3;
        return true;
    }

    // ---- coordinates: wire units to picture pixels
    double X(double x) const { return x * fx_ - double(geometry_.left); }
    // X and Y scale by fx_ or fy_ and then subtract the margin, so the margin's position maps to
    // picture 0. For example, with fy_ = 1 and top = 100, wire row 150 becomes picture row 50.
    double Y(double y) const { return y * fy_ - double(geometry_.top); }
    // Width and Height scale lengths only; no margin is subtracted.
    double Width(int64_t w) const { return double(w) * fx_; }
    double Height(int64_t h) const { return double(h) * fy_; }
    // Rounds half upwards after clamping to ±1e12, so converting to int64 cannot overflow. For
    // example, -0.5 gives 0 and -1.5 gives -1.
    static int64_t Pixel(double v) { return int64_t(std::floor(std::clamp(v, -1e12, 1e12) + 0.5)); }

    // Valid only while Run has at_ set, which means only inside Step and the methods it calls.
    const std::vector<int64_t>& Ops() const { return at_->operands; }
    bool Count(size_t n)
    {
        return Ops().size() == n || Fail("takes " + std::to_string(n) + " operands, not " + std::to_string(Ops().size()));
    }
    // Both bounds are inclusive.
    bool InRange(int64_t v, int64_t lo, int64_t hi, const char* what)
    {
        return (v >= lo && v <= hi) || Fail(std::string(what) + " " + std::to_string(v) + " is not " +
                                            std::to_string(lo) + " to " + std::to_string(hi));
    }
    bool NeedPage() { return inPage_ || Fail("drawing outside a page"); }

    // ---- the open area: page, band and clip
    Box Open() const
    {
        // The rectangle that drawing may touch: the canvas, cut to the open band, the setclip box,
        // or the clip mask's bounding box. The per-pixel test of a path clip is left to Clipped.
        Box b = canvas_.All();
        if (inBand_)
            b = Intersect(b, band_);
        if (state_.clipRect)
            b = Intersect(b, state_.clipBox);
        if (state_.clipPath)
            b = Intersect(b, state_.clipMask.box);
        return b;
    }
    bool Clipped(int64_t x, int64_t y) const { return state_.clipPath && !state_.clipMask.At(x, y); }

    // The fill brush at a pixel; false where it leaves the page as it is.
    bool Brush(int64_t x, int64_t y, uint32_t* out) const
    {
        // Gives the fill colour at a pixel. Hatches, masks and patterns use page coordinates, so
        // all of them tile from the page's top left.
        const State& s = state_;
        switch (s.fillStyle) {
        case 1: {
            // y & 7 picks the cell row and x & 7 the bit, counted from the most significant. For
            // example, x = 9 and y = 3 read bit 6 of row 3.
            const bool line = (kHatches[s.hatch][y & 7] >> (7 - (x & 7))) & 1;
            // A transparent back leaves the spaces between hatch lines untouched.
            if (!line && s.transparentBack)
                return false;
            *out = line ? s.color : s.back;
            return true;
        }
        case 2: {
            // With maskW = 10, each row is 2 bytes, so x = 13 gives mx = 3, which is bit 4 of the
            // row's first byte.
            const int64_t mx = x % s.maskW, my = y % s.maskH;
            const bool set = (s.mask[size_t(my * ((s.maskW + 7) / 8) + mx / 8)] >> (7 - mx % 8)) & 1;
            // Set mask bits stand for the back colour, so a transparent back skips exactly those
            // pixels.
            if (set && s.transparentBack)
                return false;
            *out = set ? s.back : s.color;
            return true;
        }
        case 3: *out = s.pattern[size_t((y % s.patternH) * s.patternW + x % s.patternW)]; return true;
        // Style 0 and any other value fill with the solid current colour.
        default: *out = s.color; return true;
        }
    }

    // Applies a pattern-destination raster operation at every pixel of the mask.
    void PaintMask(const Mask& m, uint8_t rop, bool brush)
    {
        // Only the part of the mask that lies inside the open area is visited, so drawing never
        // goes past the band or clip box.
        const Box b = Intersect(m.box, Open());
        for (int64_t y = b.t; y < b.b; ++y)
            for (int64_t x = b.l; x < b.r; ++x) {
                if (!m.At(x, y) || Clipped(x, y))
                    continue;
                // Without a brush, as for strokes and text, the pattern operand is the current
                // colour.
                uint32_t p = state_.color;
                if (brush && !Brush(x, y, &p))
                    continue;
                uint32_t& d = canvas_.At(x, y);
                // The source operand is always 0 here, so a ROP that reads the source sees black.
                d = Rop3(rop, p, 0, d);
            }
        // This marks the page as vector drawn even when the intersection was empty and no pixel
        // changed.
        drew_ = true;
    }

    // ---- commands
    bool Step(const jr::Command& c)
    {
        // A UEL closes the job only after endofjob. A UEL before that is ignored.
        if (c.kind == jr::Kind::Uel) {
            if (endOfJob_)
                closed_ = true;
            return true;
        }
        // PJL lines are accepted anywhere, even after the job is closed.
        if (c.kind == jr::Kind::Pjl)
            return true;
        if (closed_)
            return Fail("HXL after the job's end");
        const std::string& n = c.name;
        // The HXL begin and end markers have no effect on drawing.
        if (n == "bhxl" || n == "endofbhxl")
            return true;
        if (n == "endofjob") {
            if (inPage_)
                return Fail("endofjob inside a page");
            endOfJob_ = true;
            return true;
        }
        // After endofjob, only PJL lines and the closing UEL may follow.
        if (endOfJob_)
            return Fail("a command after endofjob");
        if (n == "escape")
            return true;
        // Scale operands are percentages, so 100 means 1:1. They may be given outside a page and
        // last until changed again.
        if (n == "scale") {
            if (!Count(2) || !InRange(Ops()[0], 1, 10000, "scale") || !InRange(Ops()[1], 1, 10000, "scale"))
                return false;
            scaleX_ = double(Ops()[0]) / 100, scaleY_ = double(Ops()[1]) / 100;
            return Rescale();
        }
        // The number of wire units that map to 600 picture pixels at 100% scale.
        if (n == "sethxlunit") {
            if (!Count(1) || !InRange(Ops()[0], 1, 60000, "unit"))
                return false;
            unit_ = double(Ops()[0]);
            return Rescale();
        }
        // Page, band and data commands follow here. Everything from startband on needs an open
        // page.
        if (n == "startpage")
            return StartPage();
        if (n == "endpage")
            return EndPage();
        if (!NeedPage())
            return false;
        if (n == "startband" || n == "startdataband")
            return StartBand(n == "startdataband");
        if (n == "endband")
            return EndBand();
        if (n == "writedata")
            return WriteData();
        return Draw(c);
    }

    // Pixels per wire unit on each axis. For example, a 200% scale with unit 300 gives 2 × 600 /
    // 300 = 4.
    bool Rescale()
    {
        fx_ = scaleX_ * 600 / unit_, fy_ = scaleY_ * 600 / unit_;
        return true;
    }

    // A new page gets a white canvas and a fresh graphics state, so clips, the path, the palette
    // and the current font are all reset. Downloaded fonts are kept.
    bool StartPage()
    {
        if (inPage_)
            return Fail("startpage inside a page");
        inPage_ = true;
        drew_ = raster_ = false;
        // The pixel count was already limited to maxPixels by ReadGeometry.
        canvas_.width = int(geometry_.width), canvas_.height = int(geometry_.height);
        canvas_.px.assign(size_t(geometry_.width) * size_t(geometry_.height), kWhite);
        state_ = State{};
        return true;
    }

    // Converts the packed canvas into 3 bytes per pixel, in R, G, B order, and appends the result
    // to the pages.
    bool EndPage()
    {
        if (!inPage_)
            return Fail("endpage without startpage");
        if (inBand_)
            return Fail("endpage inside a band");
        inPage_ = false;
        PagePicture p;
        p.width = canvas_.width, p.height = canvas_.height;
        p.rgb.resize(canvas_.px.size() * 3);
        for (size_t i = 0; i < canvas_.px.size(); ++i) {
            p.rgb[3 * i] = uint8_t(canvas_.px[i] >> 16);
            p.rgb[3 * i + 1] = uint8_t(canvas_.px[i] >> 8);
            p.rgb[3 * i + 2] = uint8_t(canvas_.px[i]);
        }
        // vector records that something was drawn through PaintMask or Image; raster records that
        // a data band put ink on the page.
        p.vector = drew_, p.raster = raster_;
        pages_->push_back(std::move(p));
        // Frees the pixels. The next StartPage allocates them again.
        canvas_.px.clear();
        return true;
    }

    // Takes three operands: the band number, the first wire row and the height in wire rows. band_
    // always spans the full page width.
    bool StartBand(bool data)
    {
        if (inBand_)
            return Fail("a band inside a band");
        if (!Count(3) || !InRange(Ops()[0], 0, 255, "band number") || !InRange(Ops()[2], 1, 1000000, "band height"))
            return false;
        // last is the row just past the band.
        const double first = double(Ops()[1]), last = first + double(Ops()[2]);
        const int64_t top = Pixel(Y(first)), bottom = Pixel(Y(last));
        if (data) {
            // Data bands are rows of the page itself, in wire units like the rest: they must lie
            // inside it, give or take the rounding of the page's offset and size to whole units
            // (half a pixel at 1:1, one unit under a scale).
            const double slack = fy_ > 1 ? fy_ : 0.5;
            // For example, with fy_ = 1, top = 0 and height 7000, a band from row 0 with 7000 rows
            // ends at 7000 and passes, but 7001 rows exceed 7000.5 and fail.
            if (Y(first) < -slack || Y(last) > double(geometry_.height) + slack)
                return Fail("band " + std::to_string(Ops()[0]) + " at row " + std::to_string(Ops()[1]) + " of " +
                            std::to_string(Ops()[2]) + " rows lies outside the page of rows " +
                            std::to_string(geometry_.top) + " to " + std::to_string(geometry_.top + geometry_.height) +
                            (fy_ != 1 ? " at this scale" : ""));
            // Cleared so that nothing from an earlier band's payload is left behind.
            dataBand_ = jr::DataBand{};
            dataBand_.number = Ops()[0], dataBand_.y = Ops()[1], dataBand_.height = Ops()[2];
        } else if (Y(first) >= double(geometry_.height)) {
            // A vector band draws only what falls inside the page, like every drawing; one that
            // starts below the page's end is no band of this page.
            return Fail("band " + std::to_string(Ops()[0]) + " at row " + std::to_string(Ops()[1]) +
                        " starts below the page's last row " + std::to_string(geometry_.top + geometry_.height) +
                        (fy_ != 1 ? " at this scale" : ""));
        }
        // band_ now narrows Open for every drawing until endband.
        inBand_ = true, inDataBand_ = data;
        band_ = {0, top, geometry_.width, bottom};
        return true;
    }

    // Decodes the payload into the open data band. Its rows are composited onto the page only at
    // endband.
    bool WriteData()
    {
        if (!inDataBand_)
            return Fail("writedata outside a data band");
        std::string why;
        if (!jr::DecodeBandPayload(at_->payload, &dataBand_, &why))
            return Fail(why);
        // Rows carry the page's width in wire units, padded to 32 pixels.
        const int64_t wide = int64_t(dataBand_.lineBytes) * 8;
        // The page's width in wire units. For example, 4960 pixels at fx_ = 1 accepts 620 to 623
        // bytes a row (4960 to 4984 dots), while 624 bytes gives 4992, which is not below 4960 +
        // 32.
        const double need = double(geometry_.width) / fx_;
        // A payload whose lineBytes is 0 skips the width check.
        if (dataBand_.lineBytes && (double(wide) < std::floor(need) || double(wide) >= std::ceil(need) + 32))
            return Fail("the band's rows hold " + std::to_string(wide) + " pixels, the page " +
                        std::to_string(int64_t(need)));
        return true;
    }

    // Closing a vector band only reopens the full page. Closing a data band also paints its dots
    // onto the canvas.
    bool EndBand()
    {
        if (!inBand_)
            return Fail("endband without a band");
        inBand_ = false;
        if (!inDataBand_)
            return true;
        inDataBand_ = false;
        const jr::DataBand& b = dataBand_;
        // An empty band changes nothing.
        if (b.empty)
            return true;
        // Each picture pixel takes the dot of the band under its centre.
        const int64_t from = std::max<int64_t>(0, Pixel(Y(double(b.y)))),
                      to = std::min(geometry_.height, Pixel(Y(double(b.y) + double(b.height))));
        // The number of dots in a row. Columns past it reuse the row's last dot.
        const int64_t wide = int64_t(b.lineBytes) * 8;
        for (int64_t y = from; y < to; ++y) {
            // Adds the top margin back, takes the row's centre, converts it to a wire row and
            // makes it relative to the band. For example, with fy_ = 1, top = 100, y = 0 and b.y =
            // 100, this gives floor(100.5) - 100 = 0. The clamp keeps edge rows inside the band.
            const int64_t row = std::clamp<int64_t>(int64_t(std::floor((double(y + geometry_.top) + 0.5) / fy_)) - b.y, 0,
                                                    b.height - 1);
            for (int64_t x = 0; x < geometry_.width; ++x) {
                // Maps the pixel's centre to a dot. At fx_ = 0.5, pixel 3 reads dot floor(3.5 /
                // 0.5) = 7.
                const int64_t dot = std::min<int64_t>(int64_t(std::floor((double(x) + 0.5) / fx_)), wide - 1);
                const size_t at = size_t(row) * b.lineBytes + size_t(dot >> 3);
                const uint8_t bit = uint8_t(0x80 >> (dot & 7));
                uint32_t& d = canvas_.At(x, y);
                // Each plane whose bit is set filters the pixel through its ink, so inks multiply.
                // Cyan then magenta on white gives (0, 0, 255).
                for (size_t p = 0; p < b.planes.size(); ++p) {
                    if (!(b.planes[p][at] & bit))
                        continue;
                    const Ink ink = kInks[b.planes.size() == 1 ? size_t(monoInk_) : p];
                    d = Rgb((d >> 16 & 0xFF) * ink.r / 255, (d >> 8 & 0xFF) * ink.g / 255, (d & 0xFF) * ink.b / 255);
                    // This flag is set only where ink actually lands, so a band with no set bits
                    // leaves raster false.
                    raster_ = true;
                }
            }
        }
        return true;
    }

    bool Draw(const jr::Command& c);
    bool Image(const jr::Command& c);
    bool Show(const jr::Command& c);
    bool Point(const char* what, int64_t x, int64_t y);

    const jr::Job& job_;
    const ViewOptions& options_;
    std::vector<PagePicture>* pages_;
    // Points into job_.commands during Run and is reset to null afterwards.
    const jr::Command* at_ = nullptr;
    std::string error_;
    Geometry geometry_;
    int monoInk_ = 3;
    // fx_ and fy_ are picture pixels per wire unit, recomputed by Rescale whenever the scale or
    // unit changes.
    double scaleX_ = 1, scaleY_ = 1, unit_ = 600, fx_ = 1, fy_ = 1;
    // Flags for the job's structure, which Step and Run check to reject commands out of order.
    bool inPage_ = false, inBand_ = false, inDataBand_ = false, endOfJob_ = false, closed_ = false;
    bool drew_ = false, raster_ = false;
    Box band_;
    jr::DataBand dataBand_;
    Canvas canvas_;
    State state_;
    // Glyphs keyed by font id and character code. They are kept across pages for the whole job.
    BitmapFonts bitmapFonts_;
    // Device fonts are opened once per name and then reused by every later findfont and Show.
    std::map<std::string, std::unique_ptr<DeviceFont>> deviceFonts_;
};

// Converts a wire position to picture pixels and makes it the current point.
bool Interpreter::Point(const char* what, int64_t x, int64_t y)
{
    state_.x = X(x), state_.y = Y(y);
    state_.hasPoint = true;
    return true;
}

// Carries out state, path, painting and font commands. Each branch validates its operands first,
// so a failing command leaves the state as it was.
bool Interpreter::Draw(const jr::Command& c)
{
    const std::string& n = c.name;
    const auto& op = c.operands;
    State& s = state_;
    // Copies the given coordinates, already in picture pixels, into the segment's points.
    auto segment = [&](Segment::Kind k, std::initializer_list<double> pts) {
        Segment seg{k, {}};
        std::copy(pts.begin(), pts.end(), seg.p);
        s.path.push_back(seg);
    };
    if (n == "setlinewidth") {
        if (!Count(1))
            return false;
        s.lineWidth = double(op[0]);
    } else if (n == "setlinecap") {
        if (!Count(1) || !InRange(op[0], 0, 2, "line cap"))
            return false;
        s.cap = op[0];
    } else if (n == "setlinejoin") {
        if (!Count(1) || !InRange(op[0], 0, 2, "line join"))
            return false;
        s.join = op[0];
    } else if (n == "setlinestyle") {
        if (!Count(1) || !InRange(op[0], 0, 4, "line style"))
            return false;
        s.lineStyle = op[0];
    } else if (n == "setmiterlimit") {
        if (!Count(1))
            return false;
        // The operand is in hundredths and is kept at 1 or more. For example, 1000 gives a limit
        // of 10.
        s.miter = std::max(1.0, double(op[0]) / 100);
    } else if (n == "setfillstyle") {
        if (!Count(1) || !InRange(op[0], 0, 3, "fill style"))
            return false;
        // The mask or pattern must be downloaded before its fill style is chosen.
        if (op[0] == 2 && s.mask.empty())
            return Fail("fill style 2 without a fill mask");
        if (op[0] == 3 && s.pattern.empty())
            return Fail("fill style 3 without a fill pattern");
        s.fillStyle = op[0];
    } else if (n == "sethatchpattern") {
        if (!Count(1) || !InRange(op[0], 0, 5, "hatch pattern"))
            return false;
        s.hatch = op[0];
    } else if (n == "setfillmask") {
        if (!Count(2) || !InRange(op[0], 1, 4096, "mask width") || !InRange(op[1], 1, 4096, "mask height"))
            return false;
        if (c.compression != 0)
            return Fail("a fill mask with compression " + std::to_string(c.compression));
        std::vector<uint8_t> bits = c.Data();
        // For example, a 10 x 4 mask needs 2 × 4 = 8 bytes.
        if (bits.size() != size_t((op[0] + 7) / 8 * op[1]))
            return Fail("fill mask of " + std::to_string(bits.size()) + " bytes for " + std::to_string(op[0]) + " x " +
                        std::to_string(op[1]));
        // Loading a mask leaves fillStyle as it was. A later setfillstyle 2 is needed to use it.
        s.maskW = op[0], s.maskH = op[1], s.mask = std::move(bits);
    } else if (n == "setfillpattern") {
        if (!Count(4) || !InRange(op[0], 1, 4096, "pattern width") || !InRange(op[1], 1, 4096, "pattern height"))
            return false;
        if (op[2] != 8 || (op[3] != 1 && op[3] != 3))
            return Fail("a fill pattern of " + std::to_string(op[2]) + " bits and " + std::to_string(op[3]) +
                        " components");
        if (c.compression != 0)
            return Fail("a fill pattern with compression " + std::to_string(c.compression));
        const std::vector<uint8_t> bits = c.Data();
        const size_t comps = size_t(op[3]);
        if (bits.size() != size_t(op[0] * op[1]) * comps)
            return Fail("fill pattern of " + std::to_string(bits.size()) + " bytes");
        s.patternW = op[0], s.patternH = op[1];
        s.pattern.resize(size_t(op[0] * op[1]));
        // With one component the byte is an ink level, so 0 becomes white, as with setgray.
        for (size_t i = 0; i < s.pattern.size(); ++i)
            s.pattern[i] = comps == 1 ? Grey(bits[i]) : Rgb(bits[3 * i], bits[3 * i + 1], bits[3 * i + 2]);
    } else if (n == "setrop2") {
        if (!Count(1) || !InRange(op[0], 1, 16, "ROP2"))
            return false;
        // Stored as a ternary code so that PaintMask can apply it like any ROP3.
        s.rop2 = Rop2ToRop3(op[0]);
    } else if (n == "setrop3") {
        if (!Count(1) || !InRange(op[0], 0, 255, "ROP3"))
            return false;
        s.rop3 = uint8_t(op[0]);
    } else if (n == "setgray" || n == "setbackgray") {
        // The operand is an ink level and goes through Grey, so 255 is black.
        if (!Count(1) || !InRange(op[0], 0, 255, "grey level"))
            return false;
        (n == "setgray" ? s.color : s.back) = Grey(op[0]);
    } else if (n == "setrgbcolor" || n == "setrgbbackcolor") {
        if (!Count(3))
            return false;
        for (int64_t v : op)
            if (!InRange(v, 0, 255, "colour"))
                return false;
        (n == "setrgbcolor" ? s.color : s.back) = Rgb(op[0], op[1], op[2]);
    } else if (n == "setbackcolormode") {
        if (!Count(1) || !InRange(op[0], 0, 1, "back colour mode"))
            return false;
        s.transparentBack = op[0] == 1;
    } else if (n == "setclip") {
        if (!Count(4))
            return false;
        // The corners may come in any order and are put back in order. A rectangle clip replaces
        // any path clip.
        const int64_t l = Pixel(X(op[0])), t = Pixel(Y(op[1])), r = Pixel(X(op[2])), b = Pixel(Y(op[3]));
        s.clipRect = true, s.clipPath = false;
        s.clipBox = {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
    } else if (n == "resetclip") {
        if (!Count(0))
            return false;
        s.clipRect = s.clipPath = false;
    } else if (n == "eoclip") {
        if (!Count(0))
            return false;
        // The mask is built over the whole canvas, not Open, so a new clip replaces the old one
        // instead of narrowing it.
        if (!FillMask(s.path, true, canvas_.All(), &s.clipMask))
            return Fail("the clip path cannot be drawn");
        s.clipRect = false, s.clipPath = true;
        // The clip consumes the path.
        s.path.clear();
    } else if (n == "newpath") {
        if (!Count(0))
            return false;
        s.path.clear();
    } else if (n == "moveto") {
        if (!Count(2))
            return false;
        // Point runs first, so the segment stores the new point in picture pixels.
        Point("moveto", op[0], op[1]);
        segment(Segment::Move, {s.x, s.y});
    } else if (n == "lineto" || n == "polyline") {
        const size_t first = n == "polyline" ? 1 : 0;
        // The first operand is the point count, which must be at least 1. For example, a count of
        // 2 needs 5 operands.
        if (n == "polyline" && (op.empty() || op.size() != 1 + 2 * size_t(std::max<int64_t>(op[0], 0)) || op[0] < 1))
            return Fail("polyline's point count does not match its points");
        if (n == "lineto" && !Count(2))
            return false;
        if (!s.hasPoint)
            return Fail("no current point");
        // Each pair becomes a line, and the last one is left as the current point.
        for (size_t i = first; i + 1 < op.size(); i += 2) {
            Point(n.c_str(), op[i], op[i + 1]);
            segment(Segment::Line, {s.x, s.y});
        }
    } else if (n == "curveto") {
        if (!Count(6))
            return false;
        if (!s.hasPoint)
            return Fail("no current point");
        // The control points are converted but do not move the current point. The curve's end
        // point becomes the new current point.
        Point("curveto", op[4], op[5]);
        segment(Segment::Curve, {X(op[0]), Y(op[1]), X(op[2]), Y(op[3]), s.x, s.y});
    } else if (n == "closepath") {
        if (!Count(0))
            return false;
        // closepath leaves the current point where it is.
        segment(Segment::Close, {});
    } else if (n == "rectangle") {
        if (!Count(4))
            return false;
        const double l = X(op[0]), t = Y(op[1]), r = X(op[2]), b = Y(op[3]);
        segment(Segment::Move, {l, t});
        segment(Segment::Line, {r, t});
        segment(Segment::Line, {r, b});
        segment(Segment::Line, {l, b});
        segment(Segment::Close, {});
        // After a rectangle, the current point is its first corner.
        s.x = l, s.y = t, s.hasPoint = true;
    } else if (n == "fill" || n == "eofill") {
        if (!Count(0))
            return false;
        Mask m;
        if (!FillMask(s.path, n == "eofill", Open(), &m))
            return Fail("the path cannot be filled");
        // Fills are the only path painting that uses the fill brush.
        PaintMask(m, s.rop2, true);
        s.path.clear();
    } else if (n == "stroke") {
        if (!Count(0))
            return false;
        Pen pen;
        // For example, a width of 4 at fx_ = fy_ = 2 gives 8 pixels, while width 0 still draws 1
        // pixel.
        pen.width = std::max(1.0, s.lineWidth * std::sqrt(fx_ * fy_));
        pen.cap = int(s.cap), pen.join = int(s.join), pen.miter = s.miter;
        pen.dashes = kDashes[s.lineStyle];
        Mask m;
        if (!StrokeMask(s.path, pen, Open(), &m))
            return Fail("the path cannot be stroked");
        // Strokes use the current colour and ignore the fill style.
        PaintMask(m, s.rop2, false);
        s.path.clear();
    } else if (n == "setcolorpalette") {
        if (!Count(2))
            return false;
        // A count of 0 means 256 entries.
        const size_t count = op[0] == 0 ? 256 : size_t(op[0]);
        const std::vector<uint8_t> data = c.Data();
        if ((op[1] != 1 && op[1] != 3) || op[0] < 0 || op[0] > 255 || c.compression != 0 ||
            data.size() != count * size_t(op[1]))
            return Fail("palette data does not match its count and components");
        s.palette.clear();
        for (size_t i = 0; i < count; ++i)
            s.palette.push_back(op[1] == 1 ? Grey(data[i]) : Rgb(data[3 * i], data[3 * i + 1], data[3 * i + 2]));
    } else if (n == "image" || n == "colorimage" || n == "paletteimage" || n == "imagemask") {
        return Image(c);
    } else if (n == "findfont") {
        // The table maps a device font name to a face, as built by AddSubstitution.
        auto it = options_.deviceFonts.find(c.text);
        if (it == options_.deviceFonts.end())
            return Fail("device font \"" + c.text + "\" has no face in the substitution table");
        // The font is opened on first use. If opening fails, the entry is removed so a later
        // findfont tries again.
        auto& font = deviceFonts_[c.text];
        if (!font) {
            font = std::make_unique<DeviceFont>();
            std::string why;
            if (!font->Open(it->second, &why)) {
                deviceFonts_.erase(c.text);
                return Fail(why);
            }
        }
        s.font = State::Font::Device;
        s.deviceName = c.text;
        s.shiftJis = c.text.find("-H") != std::string::npos || c.text.find("-V") != std::string::npos;
    } else if (n == "scalefont" || n == "makefont") {
        if (!Count(n == "scalefont" ? 1 : 4))
            return false;
        // scalefont sets a uniform size with no skew. makefont takes the four matrix entries as
        // given.
        if (n == "scalefont")
            s.matrix[0] = s.matrix[3] = double(op[0]), s.matrix[1] = s.matrix[2] = 0;
        else
            for (int i = 0; i < 4; ++i)
                s.matrix[i] = double(op[size_t(i)]);
    } else if (n == "setbitmapfont") {
        // Operands are the font id, character code, glyph width and height, cell offset x and y,
        // and advance x and y.
        if (!Count(8) || !InRange(op[0], 0, 65535, "font id") || !InRange(op[2], 1, 65535, "glyph width") ||
            !InRange(op[3], 1, 65535, "glyph height"))
            return false;
        if (uint64_t(op[2]) * uint64_t(op[3]) > options_.maxPixels)
            return Fail("glyph larger than the viewer draws");
        BitmapGlyph g;
        g.width = op[2], g.height = op[3], g.cellX = op[4], g.cellY = op[5], g.advanceX = op[6], g.advanceY = op[7];
        std::string why;
        // Glyph rows are (width + 7) / 8 bytes each.
        if (!glyphdecode::DecodeGlyph(c, size_t((g.width + 7) / 8), size_t(g.height), false, &g.bits, &why))
            return Fail(why);
        // Downloading the same id and code again replaces the earlier glyph.
        bitmapFonts_[{op[0], op[1]}] = std::move(g);
    } else if (n == "findbitmapfont") {
        // Glyphs are not checked here; Show fails on the first one that was never downloaded.
        // Sub-id 0 makes Show pass true as Characters' sjis flag.
        if (!Count(2) || !InRange(op[1], 0, 1, "sub-id"))
            return false;
        s.font = State::Font::Bitmap;
        s.bitmapId = op[0], s.bitmapSub = op[1];
    } else if (n == "show" || n == "xyshow") {
        return Show(c);
    } else {
        return Fail("unknown command");
    }
    return true;
}

// Takes the image's width, height and bits per pixel, its size on the page in wire units, and for
// colorimage its component count. The image is drawn with its top left at the current point.
bool Interpreter::Image(const jr::Command& c)
{
    const auto& op = c.operands;
    const bool mask = c.name == "imagemask";
    if (!Count(c.name == "colorimage" ? 6 : 5))
        return false;
    if (!state_.hasPoint)
        return Fail("no current point");
    // Only the sizes are checked here; the bit depth is checked by kind below.
    for (size_t i : {0, 1, 3, 4})
        if (!InRange(op[i], 1, 1 << 30, "image size"))
            return false;
    if (uint64_t(op[0]) * uint64_t(op[1]) > options_.maxPixels)
        return Fail("image larger than the viewer draws");
    imagedecode::Image im;
    im.command = mask ? "image" : c.name;
    im.width = int(op[0]), im.height = int(op[1]), im.bits = int(op[2]);
    im.components = c.name == "colorimage" ? int(op[5]) : 1;
    bool known = false;
    // The accepted kinds: a mask with polarity 0 or 1, decoded as 1 bit; a 1-bit image; a 1-, 4-
    // or 8-bit palette image once a palette is set; and a colour image of 8-bit grey or RGB, or of
    // 1-bit RGB.
    if (mask)
        known = op[2] == 0 || op[2] == 1, im.bits = 1;
    else if (c.name == "image")
        known = op[2] == 1;
    else if (c.name == "paletteimage")
        known = (op[2] == 1 || op[2] == 4 || op[2] == 8) && !state_.palette.empty();
    else
        known = (op[2] == 8 && (op[5] == 1 || op[5] == 3)) || (op[2] == 1 && op[5] == 3);
    if (!known)
        return Fail("an image of this kind or without a palette");
    im.palette = state_.palette;
    std::string why;
    // Compression 20 is JPEG and is taken only for 8-bit, three-component colour images. The
    // decoded size must match the operands.
    if (c.compression == 20) {
        if (c.name != "colorimage" || op[2] != 8 || op[5] != 3)
            return Fail("JPEG data for an image that is not 24-bit colour");
        codectest::Bytes file;
        codectest::RgbImage rgb;
        if (!codectest::wrap_dct_stream(c.Data(), im.width, im.height, &file, &why) ||
            !codectest::libjpeg_decode(file, &rgb, &why))
            return Fail("JPEG data does not decode: " + why);
        if (rgb.width != im.width || rgb.height != im.height)
            return Fail("JPEG data of another size");
        imagedecode::SetRgbRows(&im, rgb.rgb.data());
    } else if (mask) {
        std::vector<uint8_t> bits;
        const size_t rowBytes = size_t(im.width + 7) / 8;
        // Mask rows are decoded like glyphs and then split into one row each of rowBytes bytes.
        if (!glyphdecode::DecodeGlyph(c, rowBytes, size_t(im.height), true, &bits, &why))
            return Fail(why);
        for (int y = 0; y < im.height; ++y)
            im.rows.emplace_back(bits.begin() + ptrdiff_t(size_t(y) * rowBytes),
                                 bits.begin() + ptrdiff_t(size_t(y + 1) * rowBytes));
    } else {
        if (!imagedecode::DecodeRows(c, im.RowBytes(), &im.rows, &why))
            return Fail(why);
        if (im.rows.size() != size_t(im.height))
            return Fail("the image has " + std::to_string(im.rows.size()) + " rows, not " + std::to_string(im.height));
    }
    // Destination size is at least one pixel, so a tiny image still touches one pixel.
    const int64_t x0 = Pixel(state_.x), y0 = Pixel(state_.y);
    const int64_t dw = std::max<int64_t>(1, Pixel(Width(op[3]))), dh = std::max<int64_t>(1, Pixel(Height(op[4])));
    const Box b = Intersect(Box{x0, y0, x0 + dw, y0 + dh}, Open());
    const uint8_t rop = mask ? state_.rop2 : state_.rop3;
    for (int64_t y = b.t; y < b.b; ++y) {
        // Nearest-neighbour scaling. With 100 rows drawn over 200 pixels, y - y0 = 3 reads row 1.
        const int sy = int((y - y0) * im.height / dh);
        for (int64_t x = b.l; x < b.r; ++x) {
            if (Clipped(x, y))
                continue;
            const int sx = int((x - x0) * im.width / dw);
            const uint32_t src = im.Pixel(sx, sy);
            // Pixels painted before the bad index stay on the page.
            if (src > kWhite)
                return Fail("a palette index beyond the palette");
            uint32_t& d = canvas_.At(x, y);
            // Masks paint the current colour with rop2 and ignore the brush.
            if (mask) {
                // Polarity 1 paints where the bit is 1 (Pixel gives white for it).
                if ((src == kWhite) == (op[2] == 1))
                    d = Rop3(rop, state_.color, 0, d);
                continue;
            }
            uint32_t p = state_.color;
            // Where the brush leaves the page as it is, p keeps the current colour.
            Brush(x, y, &p);
            d = Rop3(rop, p, src, d);
        }
    }
    // Set even when the image lay wholly outside the open area.
    drew_ = true;
    return true;
}

// Draws text at the current point with the current font. show moves by each glyph's advance;
// xyshow moves by the positions it is given.
bool Interpreter::Show(const jr::Command& c)
{
    State& s = state_;
    const bool xy = c.name == "xyshow";
    // xyshow carries two operands, x and y, for every byte of text, including each byte of a
    // two-byte character.
    if (xy && c.operands.size() != 2 * c.text.size())
        return Fail("xyshow needs one position a byte");
    if (!xy && !Count(0))
        return false;
    if (!s.hasPoint)
        return Fail("no current point");
    if (s.font == State::Font::None)
        return Fail("text without a font");
    const bool device = s.font == State::Font::Device;
    const bool sjis = device ? s.shiftJis : s.bitmapSub == 0;
    // The positions of the bytes of one character move the point after it.
    auto move = [&](size_t from, size_t to) {
        // Wire y counts upwards, so positions are subtracted from picture y.
        for (size_t i = from; i < to; ++i)
            s.x += Width(c.operands[2 * i]), s.y -= Height(c.operands[2 * i + 1]);
    };
    // Each entry pairs a character code with its byte offset in the text.
    const auto chars = Characters(c.text, sjis);
    for (size_t k = 0; k < chars.size(); ++k) {
        // A character runs up to the next character's offset, or up to the end of the text.
        const size_t first = chars[k].second, next = k + 1 < chars.size() ? chars[k + 1].second : c.text.size();
        double ax = 0, ay = 0;
        Mask m;
        if (device) {
            uint32_t u = 0;
            if (!CharToUnicode(c.text.substr(first, next - first), sjis, &u))
                return Fail("character " + std::to_string(chars[k].first) + " has no Unicode form");
            // makefont's matrix is in 1/7200 inch an em with y up; cairo's font matrix has y down.
            const double* a = s.matrix;
            // f = 600 / 7200 = 1/12, so scalefont 1200 at fx_ = 1 gives 100 pixels to the em.
            const double f = 600.0 / 7200;
            // Negating b and c turns the matrix's y-up axes into cairo's y-down ones.
            const double m4[4] = {a[0] * f * fx_, -a[1] * f * fy_, -a[2] * f * fx_, a[3] * f * fy_};
            if (!deviceFonts_[s.deviceName]->Glyph(u, m4, s.x, s.y, Open(), &m, &ax, &ay))
                return Fail("character " + std::to_string(chars[k].first) + " cannot be drawn in \"" + s.deviceName +
                            "\" (no size set?)");
        } else {
            // Bitmap glyphs are found by the current font id and the character's code.
            auto it = bitmapFonts_.find({s.bitmapId, chars[k].first});
            if (it == bitmapFonts_.end())
                return Fail("character " + std::to_string(chars[k].first) + " of bitmap font " +
                            std::to_string(s.bitmapId) + " was never downloaded");
            const BitmapGlyph& g = it->second;
            // The cell places the bitmap's top left from the reference point with rows counted
            // downwards (the driver hands over the origin's y negated, which the writer negates
            // again); the advance counts upwards like every other text vector.
            const int64_t x0 = Pixel(s.x + Width(g.cellX)), y0 = Pixel(s.y + Height(g.cellY));
            // The glyph is scaled like the rest of the page, to at least one pixel each way, and
            // sampled by nearest neighbour below.
            const int64_t w = std::max<int64_t>(1, Pixel(Width(g.width))), h = std::max<int64_t>(1, Pixel(Height(g.height)));
            // The mask covers only the open part of the glyph's box.
            m.box = Intersect(Box{x0, y0, x0 + w, y0 + h}, Open());
            const int64_t bw = m.box.r - m.box.l;
            m.a.assign(size_t(bw * (m.box.b - m.box.t)), 0);
            for (int64_t y = m.box.t; y < m.box.b; ++y)
                for (int64_t x = m.box.l; x < m.box.r; ++x)
                    m.a[size_t((y - m.box.t) * bw + (x - m.box.l))] = g.Bit((x - x0) * g.width / w, (y - y0) * g.height / h);
            // The advance counts upwards, so its y is negated for picture rows.
            ax = Width(g.advanceX), ay = -Height(g.advanceY);
        }
        // Text paints the current colour with rop2 and never uses the fill brush.
        PaintMask(m, s.rop2, false);
        // xyshow ignores the glyph's own advance and uses the given positions instead.
        if (xy) {
            move(first, next);
        } else {
            s.x += ax, s.y += ay;
        }
    }
    return true;
}

}  // namespace

// An entry reads face=name, split at the first '='. For example, "FACEA=DEVA" maps device font
// DEVA to face FACEA. Entries with an empty side are rejected, and a later entry for the same name
// replaces an earlier one.
bool AddSubstitution(const std::string& entry, ViewOptions* options)
{
    const size_t eq = entry.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == entry.size())
        return false;
    options->deviceFonts[entry.substr(eq + 1)] = entry.substr(0, eq);
    return true;
}

bool DrawJob(const jr::Job& job, const ViewOptions& options, std::vector<PagePicture>* pages, std::string* error)
{
    // Earlier contents are dropped. On failure, the pages finished before the error stay in the
    // list.
    pages->clear();
    return Interpreter(job, options, pages).Run(error);
}

}  // namespace hxt::pageview
