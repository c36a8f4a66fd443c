// The fonts a document embeds, made fonts of the printing process as an application on Windows
// makes them (AddFontMemResourceEx): each on its first use, known by its family name and
// style, and removed when the document is closed.
#pragma once

#include <mupdf/fitz.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "win/wingdi.h"

// An embedded font as a face of the printer context.
struct PrivateFace {
    std::u16string face;  // the family name, as LOGFONT takes it
    bool bold = false, italic = false;
    int glyphs = 0;       // glyph indices below this are the font's
};

struct PrivateFonts {
    // Every font asked about (kept with fz_keep_font), with its face or none: a font that is not
    // embedded, cannot be added, or whose family and style another font of the document holds.
    std::map<fz_font*, PrivateFace> faces;
    std::set<fz_font*> refused;
    std::set<std::string> styles;  // family and style of each face added
    std::vector<HANDLE> handles;
    // Whether the printer's font engine draws a glyph index of a face at a height and angle,
    // as asked of it once; at most kDrawnKept answers (then forgotten and asked again).
    std::map<std::tuple<const PrivateFace*, LONG, LONG, UINT>, bool> drawn;
    static constexpr size_t kDrawnKept = 65536;
};

// The face of the document's own font, added on its first use; null when it has none. Fails
// only for want of memory (std::bad_alloc).
const PrivateFace* PrivateFaceOf(fz_context* ctx, PrivateFonts* fonts, fz_font* font);

// Every font added removed from the process, every font kept dropped.
void ReleasePrivateFonts(fz_context* ctx, PrivateFonts* fonts);
