/*
 * Turns the bytes of a job's strings into characters and draws each character as a coverage mask
 * from an installed TrueType face. Characters splits the bytes into codes, pairing a Shift-JIS
 * lead byte with the byte after it. CharToUnicode converts one such character's bytes to a code
 * point with iconv. DeviceFont::Open picks a face by its family name through fontconfig. Glyph
 * then sets one code point at a given matrix and position, draws it through DrawMask, and returns
 * the pen advance. Glyph returns false until an Open has succeeded.
 */
#include "view_text.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <iconv.h>
#include <strings.h>

#include <cmath>
#include <cstdlib>

namespace hxt::pageview {

namespace {

bool LeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace

std::vector<std::pair<int64_t, size_t>> Characters(const std::string& bytes, bool shiftJis)
{
    std::vector<std::pair<int64_t, size_t>> out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t b = uint8_t(bytes[i]);
        // A lead byte joins the following byte into one code, with the lead byte's offset
        // recorded. The bytes 0x82 0xA0 0x41 give (0x82A0, 0) and (0x41, 2). A lead byte that is
        // the last byte stands alone.
        if (shiftJis && LeadByte(b) && i + 1 < bytes.size()) {
            out.push_back({int64_t(b) << 8 | uint8_t(bytes[i + 1]), i});
            ++i;
        } else {
            out.push_back({b, i});
        }
    }
    return out;
}

bool CharToUnicode(const std::string& bytes, bool shiftJis, uint32_t* out)
{
    iconv_t cd = iconv_open("UTF-32LE", shiftJis ? "SHIFT_JIS" : "CP1252");
    if (cd == iconv_t(-1))
        return false;
    // The input is copied because iconv advances a non-const pointer through it.
    std::string in = bytes;
    char* ip = in.data();
    size_t il = in.size();
    uint8_t buf[8] = {};
    char* op = reinterpret_cast<char*>(buf);
    size_t ol = sizeof buf;
    // Success needs all the input used up and exactly four bytes written, so the bytes must make
    // exactly one code point.
    const bool ok = iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && il == 0 && ol == 4;
    iconv_close(cd);
    if (ok)
        *out = uint32_t(buf[0]) | uint32_t(buf[1]) << 8 | uint32_t(buf[2]) << 16 | uint32_t(buf[3]) << 24;
    return ok;
}

struct DeviceFont::Impl {
    cairo_font_face_t* face = nullptr;
};

DeviceFont::~DeviceFont()
{
    if (impl_ && impl_->face)
        cairo_font_face_destroy(impl_->face);
    delete impl_;
}

bool DeviceFont::Open(const std::string& family, std::string* error)
{
    // cairo keeps recently used fonts, and with them fontconfig's patterns, until its static
    // data is reset: release them, and fontconfig's configuration, when the process ends.
    static const bool releaseAtExit = [] {
        std::atexit([] {
            cairo_debug_reset_static_data();
            FcFini();
        });
        return true;
    }();
    (void)releaseAtExit;
    FcPattern* want = FcPatternCreate();
    FcPatternAddString(want, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(nullptr, want, FcMatchPattern);
    FcDefaultSubstitute(want);
    FcResult result = FcResultNoMatch;
    // FcConfigSubstitute and FcDefaultSubstitute fill in the defaults that FcFontMatch needs
    // before it ranks the installed faces.
    FcPattern* found = FcFontMatch(nullptr, want, &result);
    FcPatternDestroy(want);
    FcChar8* got = nullptr;
    // fontconfig answers every request with some face; only the family asked for will do.
    if (!found || FcPatternGetString(found, FC_FAMILY, 0, &got) != FcResultMatch ||
        strcasecmp(reinterpret_cast<const char*>(got), family.c_str()) != 0) {
        if (found)
            FcPatternDestroy(found);
        *error = "no TrueType face \"" + family + "\" is installed";
        return false;
    }
    // A second Open replaces the earlier face. The earlier face is released only after a matching
    // family has been found.
    if (!impl_)
        impl_ = new Impl;
    if (impl_->face)
        cairo_font_face_destroy(impl_->face);
    // The matched pattern is released right after this call. The font face holds the reference it
    // needs.
    impl_->face = cairo_ft_font_face_create_for_pattern(found);
    FcPatternDestroy(found);
    if (cairo_font_face_status(impl_->face) != CAIRO_STATUS_SUCCESS) {
        *error = "cairo cannot open the face \"" + family + "\"";
        return false;
    }
    return true;
}

bool DeviceFont::Glyph(uint32_t unicode, const double matrix[4], double x, double y, const Box& within, Mask* mask,
                       double* advanceX, double* advanceY)
{
    if (!impl_ || !impl_->face)
        return false;
    cairo_matrix_t fm, ctm;
    // The font matrix has no translation and the CTM is the identity, so the glyph is sized in
    // picture pixels and placed only by x and y.
    cairo_matrix_init(&fm, matrix[0], matrix[1], matrix[2], matrix[3], 0, 0);
    cairo_matrix_init_identity(&ctm);
    // A non-finite or zero determinant would make a singular font matrix, so no glyph is drawn for
    // it.
    if (!std::isfinite(matrix[0] * matrix[3] - matrix[1] * matrix[2]) || matrix[0] * matrix[3] - matrix[1] * matrix[2] == 0)
        return false;
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    // With hinting off, advances keep their fractional values, so a run of characters does not
    // drift by rounding.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_scaled_font_t* font = cairo_scaled_font_create(impl_->face, &fm, &ctm, options);
    cairo_font_options_destroy(options);
    bool ok = cairo_scaled_font_status(font) == CAIRO_STATUS_SUCCESS;
    char utf8[8] = {};
    const uint32_t u = unicode;
    // The code point is written out as UTF-8 by hand for cairo. For example, U+3042 becomes E3 81
    // 82.
    if (u < 0x80) {
        utf8[0] = char(u);
    } else if (u < 0x800) {
        utf8[0] = char(0xC0 | u >> 6), utf8[1] = char(0x80 | (u & 63));
    } else if (u < 0x10000) {
        utf8[0] = char(0xE0 | u >> 12), utf8[1] = char(0x80 | ((u >> 6) & 63)), utf8[2] = char(0x80 | (u & 63));
    } else {
        utf8[0] = char(0xF0 | u >> 18), utf8[1] = char(0x80 | ((u >> 12) & 63)), utf8[2] = char(0x80 | ((u >> 6) & 63));
        utf8[3] = char(0x80 | (u & 63));
    }
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    // A code point that maps to more or fewer than one glyph is refused.
    if (ok)
        ok = cairo_scaled_font_text_to_glyphs(font, 0, 0, utf8, -1, &glyphs, &count, nullptr, nullptr, nullptr) ==
                 CAIRO_STATUS_SUCCESS &&
             count == 1;
    if (ok) {
        cairo_text_extents_t e;
        cairo_scaled_font_glyph_extents(font, glyphs, 1, &e);
        *advanceX = e.x_advance, *advanceY = e.y_advance;
        // The ink extents are widened by one pixel before and two after, so pixels that the
        // rounded extents would clip are kept.
        const Box ink{int64_t(std::floor(x + e.x_bearing)) - 1, int64_t(std::floor(y + e.y_bearing)) - 1,
                      int64_t(std::ceil(x + e.x_bearing + e.width)) + 2, int64_t(std::ceil(y + e.y_bearing + e.height)) + 2};
        const Box box = Intersect(ink, within);
        ok = DrawMask(box, mask, [&](cairo_t* cr) {
            cairo_set_scaled_font(cr, font);
            cairo_glyph_t g = glyphs[0];
            // The glyph origin is moved into mask coordinates, as Trace does for paths.
            g.x = x - double(box.l), g.y = y - double(box.t);
            cairo_show_glyphs(cr, &g, 1);
        });
    }
    if (glyphs)
        cairo_glyph_free(glyphs);
    cairo_scaled_font_destroy(font);
    return ok;
}

}  // namespace hxt::pageview
