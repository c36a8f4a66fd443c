// The driver's DDI entry points, as its function table hands them to the engine.
#pragma once

#include "win/eng.h"

extern "C" {

// The image entry point; the only symbol the driver image exports.
__attribute__((visibility("default"))) BOOL DrvEnableDriver(ULONG engineVersion, ULONG size,
                                                            DRVENABLEDATA* data);

// Device record and surface.
DHPDEV DrvEnablePDEV(DEVMODEW* dm, LPWSTR logAddress, ULONG patternCount, HSURF* patterns, ULONG capsSize,
                     ULONG* caps, ULONG devInfoSize, DEVINFO* devInfo, HDEV hdev, LPWSTR deviceName,
                     HANDLE printer);
// Validates the record first (a bad handle sets last error 87 and changes nothing), then keeps
// hdev in it; DrvEnableSurface later passes that hdev to EngAssociateSurface, so this call must
// come before the surface is enabled.
void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
// When the old record is inside a document, its page count, document flags, job, document name,
// log address, feed direction and downloaded-font cache move to the new record, which is also
// marked PDEVF_RESETDOC. In every valid case the old record's spool buffer is flushed, and that
// flush decides the result.
BOOL DrvResetPDEV(DHPDEV oldPdev, DHPDEV newPdev);
// Deletes the palette, releases the colour library in raster mode and destroys the record's heap;
// the record is one of that heap's blocks, so the handle must not be used afterwards.
void DrvDisablePDEV(DHPDEV dhpdev);
// Raster mode gives a top-down 24-bit engine bitmap, either of the whole page or of one band;
// vector mode gives a banded device surface whose dhsurf is the record itself and that hooks the
// seven vector calls. NULL on any allocation or engine failure.
HSURF DrvEnableSurface(DHPDEV dhpdev);
// Frees the surface and, in raster mode, its four buffers, but keeps the record, so
// DrvEnableSurface can build a new surface on the same record.
void DrvDisableSurface(DHPDEV dhpdev);

// Documents, pages and bands.
BOOL DrvStartDoc(SURFOBJ* so, LPWSTR docName, DWORD jobId);
BOOL DrvEndDoc(SURFOBJ* so, FLONG flags);
BOOL DrvStartPage(SURFOBJ* so);
BOOL DrvSendPage(SURFOBJ* so);
BOOL DrvStartBanding(SURFOBJ* so, POINTL* origin);
BOOL DrvNextBand(SURFOBJ* so, POINTL* origin);

// Blits and brushes.
BOOL DrvBitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* trgRect,
               POINTL* srcPoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4);
BOOL DrvStretchBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                   COLORADJUSTMENT* ca, POINTL* htOrigin, RECTL* trgRect, RECTL* srcRect, POINTL* maskPoint,
                   ULONG mode);
BOOL DrvCopyBits(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* trgRect, POINTL* srcPoint);
BOOL DrvRealizeBrush(BRUSHOBJ* brush, SURFOBJ* trg, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate,
                     ULONG hatch);

// Paths.
BOOL DrvStrokePath(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                   POINTL* brushOrigin, LINEATTRS* line, MIX mix);
BOOL DrvFillPath(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix,
                 FLONG options);
BOOL DrvStrokeAndFillPath(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* stroke,
                          LINEATTRS* line, BRUSHOBJ* fill, POINTL* brushOrigin, MIX mixFill, FLONG options);

// Text and fonts.
BOOL DrvTextOut(SURFOBJ* so, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* origin, MIX mix);
IFIMETRICS* DrvQueryFont(DHPDEV dhpdev, ULONG_PTR file, ULONG face, ULONG_PTR* id);
PVOID DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR file, ULONG face, ULONG mode, ULONG_PTR* id);
LONG DrvQueryFontData(DHPDEV dhpdev, FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* data, PVOID buffer,
                      ULONG size);
ULONG DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ* font);
ULONG DrvFontManagement(SURFOBJ* so, FONTOBJ* font, ULONG mode, ULONG inSize, PVOID in, ULONG outSize,
                        PVOID out);
BOOL DrvQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ* font, ULONG mode, HGLYPH* glyphs, PVOID widths,
                           ULONG count);

// Escapes.
ULONG DrvEscape(SURFOBJ* so, ULONG escape, ULONG inSize, PVOID in, ULONG outSize, PVOID out);
// Only QUERYESCSUPPORT is answered here, and the query reports support for QUERYESCSUPPORT alone;
// the surface, clip and rectangle are ignored.
ULONG DrvDrawEscape(SURFOBJ* so, ULONG escape, CLIPOBJ* clip, RECTL* rect, ULONG inSize, PVOID in);

}  // extern "C"
