// A document library's drawing device that makes the calls an application makes on a
// printer context: paths filled and stroked with pens and brushes, clip paths, images as
// device-independent bitmaps (StretchDIBits) and text as text (font name, size, characters),
// with glyph outlines only for glyphs that carry no characters.
#pragma once

#include <mupdf/fitz.h>

#include "win/wingdi.h"

// A device drawing onto dc, whose coordinates the library's device space is (pixels).
// Drop it with fz_drop_device after fz_close_device.
fz_device* NewGdiDevice(fz_context* ctx, HDC dc);
