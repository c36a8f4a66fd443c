#include "private_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace {

// Faces the sample printer names by the document's own family name (the base faces, which the
// driver's substitution table may map to device fonts): not made private.
bool IsBaseFamily(std::string family)
{
    std::string bare;
    for (char c : family)
        if (c != ' ' && c != '-')
            bare += char(std::tolower(static_cast<unsigned char>(c)));
    static const char* const kBase[] = {"times",  "helvetica", "courier", "arial", "timesnewroman", "couriernew",
                                        "symbol", "verdana",   "tahoma",  "georgia"};
    return std::find_if(std::begin(kBase), std::end(kBase), [&](const char* b) { return bare == b; }) != std::end(kBase);
}

uint32_t Be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Be16(const unsigned char* p) { return uint16_t(p[0] << 8 | p[1]); }
void Put32(std::vector<unsigned char>& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back((unsigned char)(v >> s));
}
void Put16(std::vector<unsigned char>& b, uint16_t v)
{
    b.push_back((unsigned char)(v >> 8));
    b.push_back((unsigned char)v);
}

// A TrueType or OpenType font file (one font, not a collection) with its naming table made
// anew: family `family` and style `style` (Windows, Unicode, US English), every other table as
// it was. False when the bytes are not such a file. The documents' font subsets often carry no
// names at all, and two subsets of one font carry the same: a name of its own lets each be
// found as itself.
bool Renamed(const unsigned char* data, size_t len, const std::string& family, const std::string& style,
             std::vector<unsigned char>* out)
{
    if (len < 12)
        return false;
    const uint32_t version = Be32(data);
    if (version != 0x00010000u && version != 0x4F54544Fu && version != 0x74727565u)  // 1.0, 'OTTO', 'true'
        return false;
    const size_t tables = Be16(data + 4);
    if (tables == 0 || tables > 200 || 12 + tables * 16 > len)
        return false;
    struct Table {
        uint32_t tag;
        const unsigned char* bytes;
        size_t length;
    };
    std::vector<Table> kept;
    for (size_t i = 0; i < tables; ++i) {
        const unsigned char* r = data + 12 + i * 16;
        const uint32_t tag = Be32(r), offset = Be32(r + 8), length = Be32(r + 12);
        if (offset > len || length > len - offset)
            return false;
        if (tag != 0x6E616D65u)  // 'name'
            kept.push_back({tag, data + offset, length});
    }
    // The naming table: family (1), style (2), full name (4), PostScript name (6).
    std::vector<unsigned char> name;
    const std::string full = family + " " + style;
    std::string ps;
    for (char c : family + "-" + style)
        if (c != ' ')
            ps += c;
    const std::string strings[4] = {family, style, full, ps};
    const uint16_t ids[4] = {1, 2, 4, 6};
    Put16(name, 0), Put16(name, 4), Put16(name, 6 + 4 * 12);
    uint16_t at = 0;
    for (int i = 0; i < 4; ++i) {
        Put16(name, 3), Put16(name, 1), Put16(name, 0x409), Put16(name, ids[i]);
        Put16(name, uint16_t(strings[i].size() * 2)), Put16(name, at);
        at = uint16_t(at + strings[i].size() * 2);
    }
    for (const std::string& str : strings)
        for (unsigned char c : str)
            Put16(name, c);
    kept.push_back({0x6E616D65u, nullptr, name.size()});
    std::sort(kept.begin(), kept.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });
    const uint16_t n = uint16_t(kept.size());
    uint16_t power = 1, log = 0;
    while (power * 2 <= n)
        power = uint16_t(power * 2), ++log;
    out->clear();
    Put32(*out, version);
    Put16(*out, n), Put16(*out, uint16_t(power * 16)), Put16(*out, log), Put16(*out, uint16_t(n * 16 - power * 16));
    size_t offset = 12 + size_t(n) * 16;
    for (const Table& t : kept) {
        const unsigned char* bytes = t.bytes ? t.bytes : name.data();
        uint32_t sum = 0;
        for (size_t i = 0; i < t.length; i += 4) {
            uint32_t word = 0;
            for (size_t k = 0; k < 4; ++k)
                word = word << 8 | (i + k < t.length ? bytes[i + k] : 0);
            sum += word;
        }
        Put32(*out, t.tag), Put32(*out, sum), Put32(*out, uint32_t(offset)), Put32(*out, uint32_t(t.length));
        offset += (t.length + 3) & ~size_t(3);
    }
    for (const Table& t : kept) {
        const unsigned char* bytes = t.bytes ? t.bytes : name.data();
        out->insert(out->end(), bytes, bytes + t.length);
        out->resize((out->size() + 3) & ~size_t(3), 0);
    }
    return true;
}

}  // namespace

const PrivateFace* PrivateFaceOf(fz_context* ctx, PrivateFonts* fonts, fz_font* font)
{
    if (!fonts || !font)
        return nullptr;
    if (auto it = fonts->faces.find(font); it != fonts->faces.end())
        return &it->second;
    if (fonts->refused.count(font))
        return nullptr;
    const auto* face = static_cast<FT_Face>(font->ft_face);
    // Only the document's own font file: not a stand-in the library chose for a font it lacks,
    // not a Type 3 font.
    const bool embedded = face && font->buffer && font->buffer->len > 0 && !font->flags.ft_substitute &&
                          !font->t3procs && face->num_glyphs > 0;
    std::string family = embedded && face->family_name ? face->family_name : "";
    const bool bold = embedded && (face->style_flags & FT_STYLE_FLAG_BOLD);
    const bool italic = embedded && (face->style_flags & FT_STYLE_FLAG_ITALIC);
    HANDLE handle = nullptr;
    DWORD added = 0;
    // A second font of one family and style (another subset of it) would be found as the first:
    // its glyphs go as outlines.
    // A TrueType or OpenType font is added under a name of its own ("Doc3 DejaVuSans"); any
    // other (bare CFF, Type 1) under the family name it has, once per family and style.
    std::string named;
    for (char c : std::string(font->name).substr(std::string(font->name).find('+') + 1))
        if (std::isalnum(static_cast<unsigned char>(c)))
            named += c;
    named = ("Doc" + std::to_string(fonts->handles.size() + 1) + " " + named).substr(0, LF_FACESIZE - 1);
    std::vector<unsigned char> renamed;
    const bool own = embedded && !IsBaseFamily(family) &&
                     Renamed(font->buffer->data, font->buffer->len, named, bold ? "Bold" : "Regular", &renamed);
    if (own)
        family = named;
    const std::string style = family + (bold ? "\1b" : "\1r") + (italic ? "i" : "r");
    const bool ascii = std::all_of(family.begin(), family.end(), [](unsigned char c) { return c >= 0x20 && c < 0x80; });
    if (own)
        handle = AddFontMemResourceEx(renamed.data(), DWORD(renamed.size()), nullptr, &added);
    else if (embedded && !family.empty() && ascii && !IsBaseFamily(family) && !fonts->styles.count(style))
        handle = AddFontMemResourceEx(font->buffer->data, DWORD(font->buffer->len), nullptr, &added);
    if (!handle) {
        fonts->refused.insert(font);
        fz_keep_font(ctx, font);
        return nullptr;
    }
    try {
        fonts->handles.push_back(handle);
    } catch (...) {
        RemoveFontMemResourceEx(handle);
        throw;
    }
    PrivateFace p;
    for (unsigned char c : family.substr(0, LF_FACESIZE - 1))
        p.face += char16_t(c);
    p.bold = bold, p.italic = italic;
    p.glyphs = int(face->num_glyphs);
    fonts->styles.insert(style);
    const PrivateFace* out = &(fonts->faces[font] = std::move(p));
    fz_keep_font(ctx, font);
    return out;
}

void ReleasePrivateFonts(fz_context* ctx, PrivateFonts* fonts)
{
    for (HANDLE h : fonts->handles)
        RemoveFontMemResourceEx(h);
    fonts->handles.clear();
    for (auto& [font, face] : fonts->faces)
        fz_drop_font(ctx, font);
    for (fz_font* font : fonts->refused)
        fz_drop_font(ctx, font);
    fonts->faces.clear();
    fonts->refused.clear();
    fonts->styles.clear();
    fonts->drawn.clear();
}
