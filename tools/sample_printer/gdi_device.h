// A document library's drawing device that makes the calls an application makes on a
// printer context: paths filled and stroked with pens and brushes, clip paths, images as
// device-independent bitmaps (StretchDIBits) and text as text (font name, size, characters),
// in the document's own embedded fonts, made private fonts of the process, as characters where
// the font maps them to the glyph and as glyph indices elsewhere; glyph outlines for the rest.
#pragma once

#include <mupdf/fitz.h>

#include "win/wingdi.h"

struct PrivateFonts;

// A device drawing onto dc, whose coordinates the library's device space is (pixels), adding
// the document's embedded fonts to `fonts` as they are used (null: printer fonts stand in for
// every font). Drop it with fz_drop_device after fz_close_device.
fz_device* NewGdiDevice(fz_context* ctx, HDC dc, PrivateFonts* fonts);
