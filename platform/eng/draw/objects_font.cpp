// Font and string objects over FreeType: font metrics, glyph bitmaps and outlines, glyph
// positions of a string.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "draw_engine.h"
#include "win/codepage.h"
#include "win/wingdi.h"

namespace hxt::eng {
namespace {

constexpr double kPi = 3.14159265358979323846;

// One cached glyph of a face: its bitmap and metrics, made once, and its outline, made only when a
// path is asked for.
struct Glyph {
    GLYPHDATA gd{};      // with its bits
    GLYPHDATA gdPath{};  // with its outline
    std::vector<ULONG> storage;  // GLYPHBITS, DWORD aligned
    // An engine path owned by this glyph and freed by FreeOutline, as each of the face's glyphs is
    // when CloseFace closes the face.
    PATHOBJ* outline = nullptr;
};

// An open face at one size, angle and simulation, with its metrics and glyphs: shared by
// every font object made for the same request, and kept in the cache below while none is.
struct Font {
    // The request key AcquireFace built; ReleaseFace erases the face from the open map by it.
    std::string key;
    // Font objects and callers now holding the face; at 0 it sits in the idle list, and only there
    // can it be closed.
    int users = 0;
    std::shared_ptr<const std::vector<BYTE>> bytes;  // a private font's file, which its face reads
    FT_Face face = nullptr;
    // Pixel height asked for, passed to FT_Set_Pixel_Sizes and used for the unit scale and the
    // bold strength.
    LONG em = 0;
    // Baseline angle in tenths of a degree: 900 is 90 degrees.
    LONG angle = 0;
    bool simBold = false, simItalic = false;
    XFORMOBJ* xform = nullptr;
    std::vector<ULONG> ifi;  // IFIMETRICS and its names, DWORD aligned
    // Keyed by glyph index; unique_ptr keeps each Glyph at one address, so GLYPHDATA pointers
    // given to strings and drivers stay valid while the face stays open.
    std::map<HGLYPH, std::unique_ptr<Glyph>> glyphs;
};

// A font object as a driver sees it: its own identity over a shared face.
struct FontObj {
    FONTOBJ fo{};
    // Shared with other objects of the same request; FreeFont gives back this object's one user.
    Font* font = nullptr;
};

// A font file a process added from memory: known to it alone by its family name, until removed.
struct PrivateFont {
    // Counts up from 1 within the process and is the HANDLE AddPrivateFont returns.
    ULONG id = 0;
    std::string family;  // as its naming table gives it
    bool bold = false, italic = false;
    std::shared_ptr<const std::vector<BYTE>> bytes;
};

// A string object: its glyph positions are laid out once in MakeString, and enumAt is the cursor
// STROBJ_bEnum moves through them.
struct Str {
    STROBJ so{};
    Font* font = nullptr;
    std::u16string text;
    std::vector<GLYPHPOS> pos;
    size_t enumAt = 0;
    ULONG batch = 32;
};

// FreeType faces are not safe to share between threads: every font call holds this lock.
std::recursive_mutex& FontLock()
{
    // Allocated and never freed, so the lock stays usable while static objects are destroyed at
    // exit.
    static auto* m = new std::recursive_mutex;
    return *m;
}

FT_Library Library()
{
    // Initialised once; a failure leaves a null library, which AcquireFace and AddPrivateFont
    // reject.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) == 0 ? l : nullptr;
    }();
    return lib;
}

Live<FontObj>& Fonts()
{
    static auto* live = new Live<FontObj>;
    return *live;
}

Font* FontOf(FONTOBJ* fo)
{
    FontObj* o = Fonts().Find(fo);
    return o ? o->font : nullptr;
}

Live<Str>& Strs()
{
    static auto* live = new Live<Str>;
    return *live;
}

std::vector<PrivateFont>& PrivateFonts()
{
    static auto* fonts = new std::vector<PrivateFont>;
    return *fonts;
}

bool SameName(const std::string& a, const std::string& b)
{
    // Compares byte by byte, folding only single-byte letters; bytes of multi-byte UTF-8
    // characters must match exactly.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The private font of a face name (any case) nearest the weight and slant asked for; the one
// added last among equals.
const PrivateFont* FindPrivateFont(const std::string& face, bool bold, bool italic)
{
    const PrivateFont* best = nullptr;
    int bestScore = -1;
    for (const PrivateFont& p : PrivateFonts())
        if (SameName(p.family, face)) {
            // A weight match is worth 2 and a slant match 1, so weight wins: asked for bold
            // italic, a bold upright face (2) beats a regular italic one (1). The >= lets the
            // later of equal scores win.
            const int score = (p.bold == bold) * 2 + (p.italic == italic);
            if (score >= bestScore)
                best = &p, bestScore = score;
        }
    return best;
}

// The font file fontconfig picks for a face, weight and slant.
bool FindFontFile(const std::string& face, bool bold, bool italic, std::string* file, int* index)
{
    // fontconfig keeps its configuration until FcFini: release it when the process ends.
    static const bool ready = [] {
        if (!FcInit())
            return false;
        std::atexit([] { FcFini(); });
        return true;
    }();
    if (!ready)
        return false;
    FcPattern* pat = FcPatternCreate();
    // An empty face name asks fontconfig for its generic sans-serif family.
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.empty() ? "sans-serif" : face.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // Configuration rules, then defaults, fill the pattern before matching, as fontconfig
    // requires.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    FcPatternDestroy(pat);
    if (!match)
        return false;
    FcChar8* path = nullptr;
    int idx = 0;
    // Without a file the match fails; without an index, *index keeps the caller's value.
    bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
    if (ok) {
        *file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &idx) == FcResultMatch)
            *index = idx;
    }
    FcPatternDestroy(match);
    return ok;
}

// Records the name's offset from the start of the buffer, which begins with the IFIMETRICS itself,
// then writes it as little-endian UTF-16 with a two-byte terminator.
void AppendName(std::vector<BYTE>& bytes, PTRDIFF* field, const std::u16string& name)
{
    *field = PTRDIFF(bytes.size());
    for (char16_t c : name) {
        bytes.push_back(BYTE(c));
        bytes.push_back(BYTE(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
}

void BuildMetrics(Font* f, const std::string& requested)
{
    FT_Face face = f->face;
    IFIMETRICS m{};
    // A face mapping character U+3042 reports SHIFTJIS_CHARSET; any other reports ANSI_CHARSET.
    m.jWinCharSet = FT_Get_Char_Index(face, 0x3042) ? SHIFTJIS_CHARSET : ANSI_CHARSET;
    m.jWinPitchAndFamily = FT_IS_FIXED_WIDTH(face) ? 1 : 2;
    m.usWinWeight = USHORT((face->style_flags & FT_STYLE_FLAG_BOLD) || f->simBold ? 700 : 400);
    m.fsSelection = USHORT(((face->style_flags & FT_STYLE_FLAG_ITALIC) || f->simItalic ? FM_SEL_ITALIC : 0) |
                           ((face->style_flags & FT_STYLE_FLAG_BOLD) || f->simBold ? FM_SEL_BOLD : 0));
    if (!m.fsSelection)
        m.fsSelection = FM_SEL_REGULAR;
    m.fwdUnitsPerEm = FWORD(face->units_per_EM);
    m.fwdWinAscender = FWORD(face->ascender);
    // FreeType's descender is negative; the Windows descender is stored positive, while the Mac
    // and typographic ones keep the sign.
    m.fwdWinDescender = FWORD(-face->descender);
    m.fwdMacAscender = FWORD(face->ascender);
    m.fwdMacDescender = FWORD(face->descender);
    // Gap is height minus ascent minus descent depth: height 1200, ascender 900, descender -250
    // gives 50; a negative result becomes 0.
    m.fwdMacLineGap = FWORD(std::max(0, face->height - face->ascender + face->descender));
    m.fwdTypoAscender = m.fwdMacAscender;
    m.fwdTypoDescender = m.fwdMacDescender;
    m.fwdTypoLineGap = m.fwdMacLineGap;
    m.fwdMaxCharInc = FWORD(face->max_advance_width);
    // Half the widest advance stands in for the average width.
    m.fwdAveCharWidth = FWORD(face->max_advance_width / 2);
    m.fwdUnderscoreSize = FWORD(face->underline_thickness);
    m.fwdUnderscorePosition = FWORD(face->underline_position);
    m.fwdStrikeoutSize = m.fwdUnderscoreSize;
    m.fwdStrikeoutPosition = FWORD(face->ascender / 3);
    m.chFirstChar = 0x20;
    m.chLastChar = 0xFF;
    m.chDefaultChar = 0x1F;
    m.chBreakChar = 0x20;
    m.wcFirstChar = 0x20;
    m.wcLastChar = 0xFFFF;
    m.wcDefaultChar = 0x25A1;
    m.wcBreakChar = 0x20;
    m.ptlBaseline = POINTL{1, 0};
    m.ptlAspect = POINTL{1, 1};
    m.ptlCaret = POINTL{0, 1};
    // Font units have y up, so the box's top is yMax and its bottom yMin.
    m.rclFontBox = RECTL{LONG(face->bbox.xMin), LONG(face->bbox.yMax), LONG(face->bbox.xMax), LONG(face->bbox.yMin)};
    if (f->simItalic)
        m.lItalicAngle = 120;

    std::vector<BYTE> bytes(sizeof(IFIMETRICS));
    std::u16string family = hxt::Utf8ToUtf16(face->family_name ? face->family_name : "");
    std::u16string style = hxt::Utf8ToUtf16(face->style_name ? face->style_name : "");
    // The face an application asked for is the face it gets, whatever file serves it; a face
    // of its own style (a real bold or italic face, not one simulated) is named with its style,
    // as the face names of TrueType faces are ("Liberation Serif Italic").
    std::u16string faceName = requested.empty() ? family : hxt::Utf8ToUtf16(requested);
    if ((face->style_flags & (FT_STYLE_FLAG_BOLD | FT_STYLE_FLAG_ITALIC)) && !style.empty())
        faceName += u" " + style;
    AppendName(bytes, &m.dpwszFamilyName, family);
    AppendName(bytes, &m.dpwszStyleName, style);
    AppendName(bytes, &m.dpwszFaceName, faceName);
    AppendName(bytes, &m.dpwszUniqueName, family + u" " + style);
    // cjThis counts the structure and the four names after it.
    m.cjThis = ULONG(bytes.size());
    std::memcpy(bytes.data(), &m, sizeof m);
    // Rounded up to whole ULONGs with the tail zeroed: 250 bytes fill 63 ULONGs (252 bytes).
    f->ifi.assign((bytes.size() + 3) / 4, 0);
    std::memcpy(f->ifi.data(), bytes.data(), bytes.size());
}

void SetTransform(Font* f)
{
    // Tenths of a degree to radians: 450 becomes 45 degrees, about 0.785.
    double a = f->angle / 10.0 * kPi / 180.0;
    double c = std::cos(a), s = std::sin(a);
    double shear = f->simItalic ? 0.2 : 0.0;
    // FreeType's y axis points up: rotate counter-clockwise after the italic shear.
    FT_Matrix m;
    // The matrix is the rotation times the shear [[1, shear], [0, 1]], in 16.16 fixed point: at
    // angle 0 with italic simulated, xx is 65536, xy 13107, yx 0, yy 65536.
    m.xx = FT_Fixed(std::lround(c * 65536));
    m.xy = FT_Fixed(std::lround((c * shear - s) * 65536));
    m.yx = FT_Fixed(std::lround(s * 65536));
    m.yy = FT_Fixed(std::lround((s * shear + c) * 65536));
    FT_Set_Transform(f->face, &m, nullptr);
    // Pixels per font unit: em 32 over 2048 units gives 0.015625; at least 1 unit keeps it from
    // dividing by zero.
    double k = double(f->em) / std::max<int>(1, f->face->units_per_EM);
    f->xform = MakeXform(XFORML{FLOATL(k * c), FLOATL(-k * s), FLOATL(k * s), FLOATL(k * c), 0, 0});
}

void FreeOutline(Glyph* g)
{
    if (g->outline)
        EngDeletePath(g->outline);
    g->outline = nullptr;
}

// The glyph's outline in pixels (28.4) relative to its reference point, y down.
struct OutlineCtx {
    PATHOBJ* po;
    FT_Vector last;
    bool open;
};

// 26.6 to 28.4 by dividing by 4, truncating toward zero, and y negated to point down: 64, one
// pixel, becomes 16.
POINTFIX Fx(FT_Pos x, FT_Pos y) { return POINTFIX{FIX(x / 4), FIX(-y / 4)}; }

PATHOBJ* OutlinePath(const FT_Outline& outline)
{
    // last holds the pen, since conic_to is given only the control and end points.
    OutlineCtx ctx{EngCreatePath(), {0, 0}, false};
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* user) -> int {
        auto* c = static_cast<OutlineCtx*>(user);
        // Each new contour closes the previous one before moving.
        if (c->open)
            PATHOBJ_bCloseFigure(c->po);
        PATHOBJ_bMoveTo(c->po, Fx(to->x, to->y));
        c->last = *to;
        c->open = true;
        return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) -> int {
        auto* c = static_cast<OutlineCtx*>(user);
        POINTFIX p = Fx(to->x, to->y);
        PATHOBJ_bPolyLineTo(c->po, &p, 1);
        c->last = *to;
        return 0;
    };
    funcs.conic_to = [](const FT_Vector* k, const FT_Vector* to, void* user) -> int {
        // The quadratic curve as a cubic one.
        auto* c = static_cast<OutlineCtx*>(user);
        const FT_Vector& p0 = c->last;
        // Degree elevation: the cubic's controls lie two thirds of the way from each end toward
        // the quadratic's control. From (0,0) with control (3,3) to (6,0), they are (2,2) and
        // (4,2).
        POINTFIX pts[3] = {Fx((p0.x + 2 * k->x) / 3, (p0.y + 2 * k->y) / 3),
                           Fx((to->x + 2 * k->x) / 3, (to->y + 2 * k->y) / 3), Fx(to->x, to->y)};
        PATHOBJ_bPolyBezierTo(c->po, pts, 3);
        c->last = *to;
        return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) -> int {
        auto* c = static_cast<OutlineCtx*>(user);
        POINTFIX pts[3] = {Fx(c1->x, c1->y), Fx(c2->x, c2->y), Fx(to->x, to->y)};
        PATHOBJ_bPolyBezierTo(c->po, pts, 3);
        c->last = *to;
        return 0;
    };
    FT_Outline_Decompose(const_cast<FT_Outline*>(&outline), &funcs, &ctx);
    if (ctx.open)
        PATHOBJ_bCloseFigure(ctx.po);
    return ctx.po;
}

// A cached glyph is returned as it is unless outline is true and it has none; only then is the
// glyph loaded again.
Glyph* LoadGlyph(Font* f, HGLYPH hg, bool outline)
{
    auto it = f->glyphs.find(hg);
    if (it != f->glyphs.end() && (!outline || it->second->outline))
        return it->second.get();
    // A font whose hinting programs are broken (a damaged document font) still has its
    // outlines: they go unhinted, as other readers of the font draw them.
    if (FT_Load_Glyph(f->face, hg, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0 &&
        FT_Load_Glyph(f->face, hg, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0)
        return nullptr;
    FT_GlyphSlot slot = f->face->glyph;
    // Strength in 26.6 units is em/24 pixels, at least one pixel: em 48 gives 128, two pixels.
    if (f->simBold && slot->format == FT_GLYPH_FORMAT_OUTLINE)
        FT_Outline_Embolden(&slot->outline, std::max<FT_Pos>(64, f->em * 64 / 24));
    // A cached glyph lacking an outline gets only the outline; its bits, metrics and every pointer
    // to them stay as they were.
    if (it != f->glyphs.end()) {
        // Known already: only its outline is new. Its bits stay where string objects see them.
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE)
            it->second->outline = OutlinePath(slot->outline);
        return it->second.get();
    }
    auto g = std::make_unique<Glyph>();
    // The outline is taken before rendering, which changes the slot's format to a bitmap.
    if (outline && slot->format == FT_GLYPH_FORMAT_OUTLINE)
        g->outline = OutlinePath(slot->outline);
    const FT_Vector adv = slot->advance;  // 26.6, y up, transformed
    // A failed render frees the outline and caches nothing, so a later call tries the glyph again.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) {
        FreeOutline(g.get());
        return nullptr;
    }
    const FT_Bitmap& bm = slot->bitmap;
    // One bit per pixel, each row rounded up to whole bytes: width 10 takes 2 bytes. Only those
    // bytes of each FreeType row are copied, so its pitch padding is dropped.
    const LONG w = LONG(bm.width), h = LONG(bm.rows), rowBytes = (w + 7) / 8;
    // The header up to aj, the rows, and 4 bytes of slack, rounded up to whole ULONGs.
    g->storage.assign((offsetof(GLYPHBITS, aj) + size_t(rowBytes) * size_t(h) + 4 + 3) / 4, 0);
    auto* gb = reinterpret_cast<GLYPHBITS*>(g->storage.data());
    // Bitmap's top-left corner from the reference point, y down, hence bitmap_top negated.
    gb->ptlOrigin = POINTL{slot->bitmap_left, -slot->bitmap_top};
    gb->sizlBitmap = SIZEL{w, h};
    for (LONG y = 0; y < h; ++y) {
        // A negative pitch means FreeType stores rows bottom-up; they are copied top-down.
        const BYTE* src = bm.buffer + (bm.pitch >= 0 ? ptrdiff_t(y) * bm.pitch : ptrdiff_t(h - 1 - y) * -bm.pitch);
        std::memcpy(gb->aj + size_t(y) * size_t(rowBytes), src, size_t(rowBytes));
    }
    GLYPHDATA& gd = g->gd;
    gd.gdf.pgb = gb;
    gd.hg = hg;
    // The advance's length, so a rotated advance keeps its size: (0, 640) at 90 degrees gives 640,
    // which becomes fxD 160 in 28.4, ten pixels.
    const double len = std::sqrt(double(adv.x) * adv.x + double(adv.y) * adv.y);
    gd.fxD = FIX(std::lround(len / 4));
    gd.fxA = FIX(slot->metrics.horiBearingX / 4);
    gd.fxAB = FIX((slot->metrics.horiBearingX + slot->metrics.width) / 4);
    gd.fxInkTop = FIX(-slot->metrics.horiBearingY / 4);
    gd.fxInkBottom = FIX((slot->metrics.height - slot->metrics.horiBearingY) / 4);
    gd.rclInk = RECTL{gb->ptlOrigin.x, gb->ptlOrigin.y, gb->ptlOrigin.x + w, gb->ptlOrigin.y + h};
    // 26.6 shifted left by 30 has 36 fraction bits, which LayOut and GlyphDrawn divide out: adv.x
    // 640 becomes 10 pixels. y is negated to point down.
    gd.ptqD.x.QuadPart = LONGLONG(adv.x) << 30;
    gd.ptqD.y.QuadPart = -(LONGLONG(adv.y) << 30);
    return (f->glyphs[hg] = std::move(g)).get();
}

// Open faces by request, and the faces no font object uses (oldest first): at most
// kIdleFaces of those stay open. Font files fontconfig picked, by face, weight and slant.
constexpr size_t kIdleFaces = 64;
constexpr size_t kMatches = 64;

struct FaceCache {
    std::map<std::string, Font*> open;
    std::list<Font*> idle;
    std::map<std::string, std::pair<std::string, int>> matches;
};

FaceCache& Faces()
{
    static auto* cache = new FaceCache;
    return *cache;
}

bool MatchFontFile(const std::string& face, bool bold, bool italic, std::string* file, int* index)
{
    FaceCache& c = Faces();
    // Weight and slant markers follow the face name, so "Arial" bold upright is "Arial\1br".
    const std::string key = face + (bold ? "\1b" : "\1r") + (italic ? "i" : "r");
    if (auto it = c.matches.find(key); it != c.matches.end()) {
        *file = it->second.first;
        *index = it->second.second;
        return true;
    }
    if (!FindFontFile(face, bold, italic, file, index))
        return false;
    // When the map is full it is emptied, not trimmed, so it never holds more than kMatches
    // entries.
    if (c.matches.size() >= kMatches)
        c.matches.clear();
    c.matches[key] = {*file, *index};
    return true;
}

// Outlines are engine paths and are freed here; the glyph structures go with the Font.
// FT_Done_Face comes before delete, which releases the private font's bytes the face reads.
void CloseFace(Font* f)
{
    for (auto& [hg, glyph] : f->glyphs)
        FreeOutline(glyph.get());
    FreeXform(f->xform);
    FT_Done_Face(f->face);
    delete f;
}

// The face for a request, opened or taken from the cache, with one more user.
Font* AcquireFace(const std::string& face, LONG emHeight, LONG angle, bool bold, bool italic)
{
    if (emHeight <= 0 || !Library()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    FaceCache& c = Faces();
    // A private font is keyed by its own number: a face of the same name added later is another.
    const PrivateFont* own = FindPrivateFont(face, bold, italic);
    // For "Arial" at 16 pixels, angle 0, upright italic, the key is "Arial\1" "16\1" "0\1r" "i"; a
    // private font prefixes "\2", its id and "\2".
    const std::string key = (own ? "\2" + std::to_string(own->id) + '\2' : std::string()) + face + '\1' +
                            std::to_string(emHeight) + '\1' + std::to_string(angle) + (bold ? "\1b" : "\1r") +
                            (italic ? "i" : "r");
    if (auto it = c.open.find(key); it != c.open.end()) {
        Font* f = it->second;
        // A face going from 0 users to 1 leaves the idle list, where it could have been closed.
        if (f->users++ == 0)
            c.idle.remove(f);
        return f;
    }
    std::string file;
    int index = 0;
    // A private font needs no fontconfig match: its face opens from its bytes in memory.
    if (!own && !MatchFontFile(face, bold, italic, &file, &index)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* f = new Font;
    // This share keeps the bytes alive for the face even after RemovePrivateFont drops the font
    // from the list.
    if (own)
        f->bytes = own->bytes;
    const FT_Error opened = own ? FT_New_Memory_Face(Library(), own->bytes->data(), FT_Long(own->bytes->size()), 0, &f->face)
                                : FT_New_Face(Library(), file.c_str(), index, &f->face);
    // A width of 0 makes FreeType use the height for both. Any failure closes what opened and
    // caches nothing.
    if (opened != 0 || FT_Set_Pixel_Sizes(f->face, 0, FT_UInt(emHeight)) != 0) {
        if (f->face)
            FT_Done_Face(f->face);
        delete f;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    f->key = key;
    f->users = 1;
    f->em = emHeight;
    f->angle = angle;
    // Only what the face lacks is simulated: a real bold face asked for bold is not made bolder.
    f->simBold = bold && !(f->face->style_flags & FT_STYLE_FLAG_BOLD);
    f->simItalic = italic && !(f->face->style_flags & FT_STYLE_FLAG_ITALIC);
    // SetTransform and BuildMetrics read simBold and simItalic, so both flags are set first.
    SetTransform(f);
    BuildMetrics(f, face);
    c.open[key] = f;
    return f;
}

void ReleaseFace(Font* f)
{
    // Only the last user puts the face among the idle ones; the oldest idle faces close once there
    // are more than kIdleFaces, so the 65th idle face closes the first.
    if (--f->users > 0)
        return;
    FaceCache& c = Faces();
    c.idle.push_back(f);
    while (c.idle.size() > kIdleFaces) {
        Font* old = c.idle.front();
        c.idle.pop_front();
        c.open.erase(old->key);
        CloseFace(old);
    }
}

// The glyph positions of text (when pos is given) and its background box: ascent to descent
// along the whole run, axis-aligned.
RECTL LayOut(Font* f, const std::u16string& text, POINTL origin, const std::vector<LONG>& advances,
             std::vector<GLYPHPOS>* pos, bool glyphIndices)
{
    const double a = f->angle / 10.0 * kPi / 180.0;
    double x = origin.x, y = origin.y;  // the pen, in pixels
    // Size metrics are 26.6: an ascender of 768 is 12 pixels; descent is made positive.
    const double ascent = f->face->size->metrics.ascender / 64.0, descent = -f->face->size->metrics.descender / 64.0;
    size_t n = 0;  // glyphs placed
    // i counts UTF-16 units and n glyphs: a surrogate pair uses two units, one glyph and one entry
    // of advances.
    for (size_t i = 0; i < text.size(); ++i, ++n) {
        char32_t cp = text[i];
        // A high surrogate and the low one after it make one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. A lone half is looked up as it is.
        if (!glyphIndices && cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        const bool given = n < advances.size();
        // With only the bounds wanted and an advance given, the glyph is never loaded.
        if (given && !pos) {
            // The advance runs along the baseline; y is subtracted since y points down and the
            // angle turns counter-clockwise.
            x += advances[n] * std::cos(a);
            y += -advances[n] * std::sin(a);
            continue;
        }
        // An index past the face's glyphs becomes glyph 0, as does a character the face lacks.
        HGLYPH hg = glyphIndices ? (cp < FT_ULong(f->face->num_glyphs) ? HGLYPH(cp) : 0) : FT_Get_Char_Index(f->face, cp);
        Glyph* glyph = LoadGlyph(f, hg, false);
        if (pos) {
            GLYPHPOS gp{};
            gp.hg = hg;
            gp.pgdf = glyph ? &glyph->gd.gdf : nullptr;
            gp.ptl = POINTL{LONG(std::lround(x)), LONG(std::lround(y))};
            pos->push_back(gp);
        }
        double dx, dy;
        if (given) {
            dx = advances[n] * std::cos(a);
            dy = -advances[n] * std::sin(a);
        } else if (glyph) {
            // ptqD back to pixels, dropping its 36 fraction bits.
            dx = double(glyph->gd.ptqD.x.QuadPart) / double(1LL << 36);
            dy = double(glyph->gd.ptqD.y.QuadPart) / double(1LL << 36);
        } else {
            dx = dy = 0;
        }
        x += dx;
        y += dy;
    }
    // The unit vector perpendicular to the baseline, pointing down: (0, 1) at angle 0.
    const double downX = std::sin(a), downY = std::cos(a);
    RECTL box{origin.x, origin.y, origin.x, origin.y};
    bool first = true;
    // The box covers the start and end pen, each moved up by ascent and down by descent, widened
    // to whole pixels: angle 0, origin (10,20), end (50,20), ascent 12, descent 3 give {10, 8, 50,
    // 23}. Ink beyond those lines is not included.
    for (auto [px, py] : {std::pair{double(origin.x), double(origin.y)}, std::pair{x, y}})
        for (double off : {-ascent, descent}) {
            double cx = px + downX * off, cy = py + downY * off;
            RECTL r{LONG(std::floor(cx)), LONG(std::floor(cy)), LONG(std::ceil(cx)), LONG(std::ceil(cy))};
            if (first)
                box = r, first = false;
            box = RECTL{std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                        std::max(box.bottom, r.bottom)};
        }
    return box;
}

}  // namespace

FONTOBJ* MakeFont(const std::string& face, LONG emHeight, LONG angle, bool bold, bool italic)
{
    std::lock_guard g(FontLock());
    Font* f = AcquireFace(face, emHeight, angle, bold, italic);
    if (!f)
        return nullptr;
    auto* o = new FontObj;
    o->font = f;
    // Counts up under the font lock, so two objects on one shared face still differ in iUniq.
    static ULONG uniq = 0;
    FONTOBJ& fo = o->fo;
    fo.iUniq = ++uniq;
    fo.iFace = 1;
    // max_advance is 26.6; the shift keeps whole pixels.
    fo.cxMax = ULONG(f->face->size->metrics.max_advance >> 6);
    fo.flFontType = (FT_IS_SFNT(f->face) ? FO_TYPE_TRUETYPE : 0) | (f->simBold ? FO_SIM_BOLD : 0) |
                    (f->simItalic ? FO_SIM_ITALIC : 0) | FO_EM_HEIGHT;
    // iTTUniq is this object's address, iFile the face's, so objects sharing a cached face share
    // iFile.
    fo.iTTUniq = reinterpret_cast<ULONG_PTR>(o);
    fo.iFile = reinterpret_cast<ULONG_PTR>(f->face);
    fo.sizLogResPpi = SIZE{600, 600};
    fo.ulStyleSize = ULONG(emHeight);
    // Registered so FontOf and the FONTOBJ_ functions find it by the pointer the driver holds.
    Fonts().Add(&o->fo, o);
    return &o->fo;
}

void FreeFont(FONTOBJ* fo)
{
    std::lock_guard g(FontLock());
    FontObj* o = Fonts().Remove(fo);
    if (!o)
        return;
    ReleaseFace(o->font);
    delete o;
}

BOOL TextBounds(const std::string& face, LONG emHeight, LONG angle, bool bold, bool italic, const std::u16string& text,
                POINTL origin, const std::vector<LONG>& advances, RECTL* box, bool glyphIndices)
{
    std::lock_guard g(FontLock());
    // The face is held only for this call; released, it stays cached among the idle ones, so a
    // repeat call opens nothing.
    Font* f = AcquireFace(face, emHeight, angle, bold, italic);
    if (!f)
        return FALSE;
    *box = LayOut(f, text, origin, advances, nullptr, glyphIndices);
    ReleaseFace(f);
    return TRUE;
}

STROBJ* MakeString(FONTOBJ* fo, const std::u16string& text, POINTL origin, bool positions, ULONG batch,
                   const std::vector<LONG>& advances, bool glyphIndices)
{
    std::lock_guard g(FontLock());
    Font* f = FontOf(fo);
    if (!f) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* s = new Str;
    s->font = f;
    s->text = text;
    // At least 1, so each STROBJ_bEnum call moves the cursor forward.
    s->batch = std::max<ULONG>(batch, 1);
    const RECTL box = LayOut(f, text, origin, advances, &s->pos, glyphIndices);
    STROBJ& so = s->so;
    so.cGlyphs = ULONG(s->pos.size());
    so.flAccel = (advances.empty() ? SO_FLAG_DEFAULT_PLACEMENT : 0) | (f->angle == 0 ? SO_HORIZONTAL : 0);
    so.ulCharInc = 0;
    so.rclBkGround = box;
    // Without pgp, drivers get positions through STROBJ_bEnum in batches; the positions live in
    // the Str either way.
    so.pgp = positions && !s->pos.empty() ? s->pos.data() : nullptr;
    // Glyph indices carry no characters: the string has none to give.
    so.pwszOrg = glyphIndices ? nullptr : s->text.data();
    Strs().Add(&s->so, s);
    return &s->so;
}

// Positions point into the face's glyph cache and the string adds no user to the face, so a string
// is freed before its font object.
void FreeString(STROBJ* str) { delete Strs().Remove(str); }

HANDLE AddPrivateFont(const void* data, size_t size, DWORD* faces)
{
    std::lock_guard g(FontLock());
    if (!data || size == 0 || !Library()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The caller's data is copied; the faces opened later read this copy.
    auto bytes = std::make_shared<const std::vector<BYTE>>(static_cast<const BYTE*>(data),
                                                           static_cast<const BYTE*>(data) + size);
    FT_Face face = nullptr;
    // A probe face, opened only to read its family and style and then closed; only face 0 of the
    // file is used, and faces always reports 1.
    if (FT_New_Memory_Face(Library(), bytes->data(), FT_Long(bytes->size()), 0, &face) != 0) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    PrivateFont p;
    static ULONG next = 0;
    p.id = ++next;
    p.family = face->family_name ? face->family_name : "";
    p.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    p.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    p.bytes = std::move(bytes);
    FT_Done_Face(face);
    if (p.family.empty()) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    PrivateFonts().push_back(std::move(p));
    if (faces)
        *faces = 1;
    // The handle is the font's id as a pointer-sized number; RemovePrivateFont and
    // PrivateFontFamily turn it back.
    return reinterpret_cast<HANDLE>(uintptr_t(PrivateFonts().back().id));
}

BOOL RemovePrivateFont(HANDLE font)
{
    std::lock_guard g(FontLock());
    auto& fonts = PrivateFonts();
    const ULONG id = ULONG(reinterpret_cast<uintptr_t>(font));
    const auto it = std::find_if(fonts.begin(), fonts.end(), [&](const PrivateFont& p) { return p.id == id; });
    if (it == fonts.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Faces open on it keep its bytes until they close; no new face finds it.
    fonts.erase(it);
    return TRUE;
}

std::string PrivateFontFamily(HANDLE font)
{
    std::lock_guard g(FontLock());
    const ULONG id = ULONG(reinterpret_cast<uintptr_t>(font));
    for (const PrivateFont& p : PrivateFonts())
        if (p.id == id)
            return p.family;
    // An unknown handle gives an empty family.
    return "";
}

bool IsPrivateFace(const std::string& face)
{
    std::lock_guard g(FontLock());
    // Any weight or slant counts, since FindPrivateFont returns some match whenever the name
    // matches.
    return FindPrivateFont(face, false, false) != nullptr;
}

std::shared_ptr<const std::vector<BYTE>> PrivateFontFile(const std::string& face, bool bold, bool italic)
{
    std::lock_guard g(FontLock());
    const PrivateFont* p = FindPrivateFont(face, bold, italic);
    return p ? p->bytes : nullptr;
}

BOOL GlyphIndices(const std::string& face, bool bold, bool italic, const std::u16string& text, std::vector<WORD>* out,
                  bool markMissing)
{
    std::lock_guard g(FontLock());
    // Indices do not depend on size, so a 64-pixel upright face serves, cached like any request of
    // that size.
    Font* f = AcquireFace(face, 64, 0, bold, italic);
    if (!f)
        return FALSE;
    out->clear();
    for (char16_t c : text) {
        const FT_UInt gid = FT_Get_Char_Index(f->face, c);
        // One entry per UTF-16 unit. Real indices are capped at 0xFFFE, so 0xFFFF marks only a
        // missing character when markMissing is set; otherwise a missing one is 0.
        out->push_back(gid == 0 && markMissing ? WORD(0xFFFF) : WORD(std::min<FT_UInt>(gid, 0xFFFE)));
    }
    ReleaseFace(f);
    return TRUE;
}

BOOL GlyphDrawn(const std::string& face, LONG emHeight, LONG angle, bool bold, bool italic, UINT glyph,
                bool glyphIndex, GLYPHMETRICS* metrics)
{
    std::lock_guard g(FontLock());
    Font* f = AcquireFace(face, emHeight, angle, bold, italic);
    if (!f)
        return FALSE;
    // As string objects take the glyph: an index past the font's glyphs, or a character it
    // lacks, is its first glyph.
    const HGLYPH hg = glyphIndex ? (glyph < UINT(f->face->num_glyphs) ? HGLYPH(glyph) : 0)
                                 : FT_Get_Char_Index(f->face, FT_ULong(glyph));
    const Glyph* gl = LoadGlyph(f, hg, false);
    if (gl && metrics) {
        const GLYPHBITS* gb = gl->gd.gdf.pgb;
        metrics->gmBlackBoxX = UINT(gb->sizlBitmap.cx);
        metrics->gmBlackBoxY = UINT(gb->sizlBitmap.cy);
        // GLYPHMETRICS has y up, so the bitmap origin's y is flipped back.
        metrics->gmptGlyphOrigin = POINT{gb->ptlOrigin.x, -gb->ptlOrigin.y};
        // Whole-pixel cell increments from ptqD, with y turned back to point up.
        metrics->gmCellIncX = short(std::lround(double(gl->gd.ptqD.x.QuadPart) / double(1LL << 36)));
        metrics->gmCellIncY = short(std::lround(-double(gl->gd.ptqD.y.QuadPart) / double(1LL << 36)));
    }
    ReleaseFace(f);
    if (!gl)
        SetLastError(ERROR_INVALID_DATA);
    return gl ? TRUE : FALSE;
}

}  // namespace hxt::eng

using namespace hxt::eng;

extern "C" {

IFIMETRICS* FONTOBJ_pifi(FONTOBJ* fo)
{
    Font* f = FontOf(fo);
    // The metrics live in the face, which stays open while this font object holds a user on it.
    return f ? reinterpret_cast<IFIMETRICS*>(f->ifi.data()) : nullptr;
}

XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* fo)
{
    Font* f = FontOf(fo);
    return f ? f->xform : nullptr;
}

ULONG FONTOBJ_cGetGlyphs(FONTOBJ* fo, ULONG mode, ULONG count, HGLYPH* glyphs, PVOID* glyph)
{
    std::lock_guard g(FontLock());
    Font* f = FontOf(fo);
    // Only one glyph per call, in bitmap or path mode.
    if (!f || !glyphs || !glyph || count != 1 || (mode != FO_GLYPHBITS && mode != FO_PATHOBJ)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Glyph* gl = LoadGlyph(f, glyphs[0], mode == FO_PATHOBJ);
    if (!gl) {
        SetLastError(ERROR_INVALID_DATA);  // the font cannot give this glyph
        return 0;
    }
    if (mode == FO_PATHOBJ) {
        // A glyph that never had an outline gives no path and 0, with no error set.
        if (!gl->outline)
            return 0;
        // GLYPHDATA's definition holds either bits or a path, so the path goes in a copy; gd keeps
        // the bits that string positions point at.
        gl->gdPath = gl->gd;
        gl->gdPath.gdf.ppo = gl->outline;
        *glyph = &gl->gdPath;
        return 1;
    }
    *glyph = &gl->gd;
    return 1;
}

void STROBJ_vEnumStart(STROBJ* str)
{
    if (Str* s = Strs().Find(str))
        s->enumAt = 0;
}

BOOL STROBJ_bEnum(STROBJ* str, ULONG* count, GLYPHPOS** positions)
{
    Str* s = Strs().Find(str);
    // count and positions are checked before the string, so an unknown string still clears them.
    if (!count || !positions)
        return FALSE;
    *count = 0;
    *positions = nullptr;
    if (!s || s->enumAt >= s->pos.size())
        return FALSE;
    // With pgp set, all remaining positions come at once; otherwise at most batch: 70 glyphs with
    // batch 32 come as 32 (TRUE), 32 (TRUE), 6 (FALSE).
    size_t n = str->pgp ? s->pos.size() - s->enumAt : std::min<size_t>(s->batch, s->pos.size() - s->enumAt);
    *positions = s->pos.data() + s->enumAt;
    *count = ULONG(n);
    s->enumAt += n;
    return s->enumAt < s->pos.size();
}

}  // extern "C"
