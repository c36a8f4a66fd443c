// Transparency on a printer context, which paints each pixel over what is there, flattened as
// a printing system flattens it: the areas of a page that a transparency group, a soft mask, a
// blend mode or translucent paint touches are found first; the page's drawing is walked onto
// the context as vectors and text, and then each area is drawn over it, with everything the
// page has there, as one picture at the device's resolution by the library's own renderer.
#pragma once

#include <mupdf/fitz.h>

#include <vector>

#include "win/wingdi.h"

// The device rectangles (pixels, within `page`) that transparency touches when `list` is drawn
// with ctm, those that meet merged. Throws as the library throws when the list cannot be walked.
void FindTransparentAreas(fz_context* ctx, fz_display_list* list, fz_matrix ctm, fz_irect page,
                          std::vector<fz_irect>* areas);

// Each area as a picture of `list` drawn with ctm (in bands of a few megabytes), sent onto dc
// where it lies, over what is there. Throws as the library throws.
void DrawAreaPictures(fz_context* ctx, fz_display_list* list, fz_matrix ctm, const std::vector<fz_irect>& areas,
                      HDC dc);
