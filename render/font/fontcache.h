// The download-font cache: one per device record. Each distinct engine font gets a font id
// (its place in the list); each character code is downloaded as a glyph bitmap once per page,
// within a glyph limit that keeps the printer's font memory from overflowing.
#pragma once

#include "render/pdev.h"
#include "win/eng_objects.h"

struct FONTENTRY {
    FONTENTRY* next;
    DWORD keyLength;
    BYTE* key;    // copy of the font key, after the codes
    DWORD saved;  // count before the open dry run; kNoDryRun when none is open
    DWORD count;  // codes downloaded on this page
    WORD* codes;  // capacity slots
};

struct FONTCACHE {
    DWORD capacity;  // glyph limit
    HHEAP heap;
    FONTENTRY* first;
};

constexpr DWORD kNoDryRun = 0xFFFFFFFF;
constexpr DWORD kFontCacheGlyphs = 1024;  // divided by the pages per sheet

// Answers of SetFontCharCode.
enum : LONG {
    kCodeAbsent = 1,   // not downloaded, and not added
    kCodePresent = 2,  // already downloaded on this page
    kCodeAdded = 3,    // added
};

FONTCACHE* CreateDownFont(HHEAP heap, DWORD capacity);
void FreeDownFont(FONTCACHE* cache);
// The new cache takes the old one's capacity and keys (font ids kept); codes are dropped.
void MoveDownFont(FONTCACHE* newCache, const FONTCACHE* oldCache);

// Frees the record's cache.
void FreeDownloadFontCache(PDEV* pdev);

LONG GetFontID(FONTCACHE* cache, const BYTE* key, DWORD keyLength);
LONG SetFontCharCode(FONTCACHE* cache, LONG fontId, WORD code, BOOL add);
LONG FontCharMode(FONTCACHE* cache, LONG fontId, BOOL begin);
BOOL ClearFontCharCodeAll(FONTCACHE* cache);
LONG GetFontNum(const FONTCACHE* cache);

// The record's cache: made for the record's layout, dropped, and handed over on a reset.
void InitDownloadFontCache(PDEV* pdev);
void MoveDownloadFontCache(PDEV* to, PDEV* from);

// The font key of an engine font (engine allocation, free with EngFreeMem), or NULL.
BYTE* CreateFontData(PDEV* pdev, FONTOBJ* font, DWORD* keyLength);

// TRUE for a Shift-JIS lead byte.
BOOL fismbblead(BYTE b);
// The character code at text[*pos] (a lead byte takes its trail byte along when sjis is set),
// and *pos moved past it. FALSE at the end of the text.
BOOL NextCharCode(const BYTE* text, DWORD length, DWORD* pos, BOOL sjis, WORD* code);

// Dry run: the number of codes of the text the font has not downloaded yet, or negative
// (no such font, or no room for them).
LONG DownFontOutNum(FONTCACHE* cache, LONG fontId, const BYTE* text, DWORD length, BOOL sjis);
// Downloads the glyphs of a run whose codes the font lacks. The text holds one character per
// glyph; glyphs beyond its end are left alone.
BOOL DownloadCharData(PDEV* pdev, LONG fontId, FONTOBJ* font, ULONG count, const GLYPHPOS* glyphs,
                      const BYTE* text, DWORD length, BOOL sjis);
// One glyph as setbitmapfont: kGlyphSent when it went out whole, and only then is its code
// recorded; kGlyphSkipped when the glyph has no bits (a blank; nothing sent); kGlyphFailed when
// the engine cannot give the glyph, or memory or the stream failed.
enum : LONG { kGlyphFailed = -1, kGlyphSkipped = 0, kGlyphSent = 1 };
LONG DownloadCharBitmap(PDEV* pdev, LONG fontId, FONTOBJ* font, const GLYPHPOS* glyph, WORD code);

// Glyph bitmaps: 1 bit per pixel, rows padded to whole bytes.
constexpr DWORD GlyphRowBytes(LONG width) { return (DWORD(width) + 7) / 8; }
// Nearest-pixel scaling; the destination is cleared first.
void StretchDIB(LONG newWidth, LONG newHeight, BYTE* dest, LONG oldWidth, LONG oldHeight, const BYTE* src);
// The data compression of a glyph: 0 up to 32 dots wide, else 10 for one row, else 1.
BYTE GlyphCompression(LONG width, LONG height);
// A glyph ready to go out: its bits scaled and turned for the page, and the coding buffer of
// its compression, all had before any byte of it is written.
struct GLYPHOUT {
    const BYTE* bits = nullptr;  // the glyph's own bits or `copy`
    BYTE* copy = nullptr;        // heap copy, scaled or turned
    BYTE* work = nullptr;        // engine buffer of the row coding
    LONG width = 0, height = 0;  // after scaling and turning
    BYTE compression = 0;        // chosen by the glyph's own size
};
// Scales a glyph by the zoom (when asked), turns it for the page's rotation and takes the
// coding buffer. FALSE (and nothing held) when memory for any of them cannot be had.
BOOL PrepareGlyph(PDEV* pdev, BOOL zoom, const BYTE* src, LONG width, LONG height, GLYPHOUT* out);
void ReleaseGlyph(PDEV* pdev, GLYPHOUT* glyph);
// The data block of a prepared glyph: compression byte, rows, end mark. With compression 1
// the first row goes out unchanged when firstRowPlain is set, else coded against a zero row.
// FALSE when a write failed.
BOOL SendGlyphData(PDEV* pdev, const GLYPHOUT& glyph, BOOL firstRowPlain);

// The face name of an engine font from its metrics, checked to end inside the record; its
// length in characters in *length. NULL when the font has none.
LPCWSTR FontFaceName(FONTOBJ* font, size_t* length);
