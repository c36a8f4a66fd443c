// Paths and clipping in vector mode: engine paths as HXL path commands, and clip objects as
// the HXL clip (none, one setclip rectangle, an eoclip path) or as drawing per rectangle.
#pragma once

#include "render/pdev.h"
#include "win/eng_objects.h"

// An engine 28.4 coordinate in whole pixels, rounded toward minus infinity.
constexpr LONG FixToLong(FIX v) { return v >> FIX_SHIFT; }

// Bit 0 of flDoClipObj's result: the clip is in force as HXL (or none is needed).
constexpr ULONG kClipInForce = 0x1;

// Finish commands of DrvCommonPathEx.
constexpr LONG kFinishStroke = -1;
constexpr LONG kFinishEoFill = 1;
constexpr LONG kFinishFill = 0;

// newpath and the path's records. *hasSegments (when given) tells whether anything but
// moveto was written. FALSE on a bad Bezier record (last error 87) or a failed write.
BOOL DrvCommonPath(PDEV* pdev, PATHOBJ* path, BOOL stroke, BOOL* hasSegments);
// The path once per clip rectangle, each under its own setclip and finished by `finish`.
// Only for complex clips; *hasSegments is 0 afterwards.
BOOL DrvCommonPathEx(PDEV* pdev, PATHOBJ* path, CLIPOBJ* clip, BOOL stroke, BOOL* hasSegments, LONG finish);
// Writes four 28.4 points as one rectangle when they form an axis-aligned box.
BOOL isrightbox(PDEV* pdev, BOOL stroke, const POINTFIX* points);
// Writes the HXL clip for a drawing inside bounds (NULL: unknown). 0 when the caller must
// draw once per clip rectangle.
ULONG flDoClipObj(PDEV* pdev, CLIPOBJ* clip, const RECTL* bounds);
// One setclip rectangle, or none (NULL or empty); written only when it changes.
BOOL HXL_cliprectl(PDEV* pdev, const RECTL* rect);
// The path as an even-odd clip; written only when it differs from the one in force. FALSE
// when it could not be put in force (no memory or a failed write): nothing clips then.
BOOL HXL_eoclip(PDEV* pdev, PATHOBJ* path);

// Clip rectangles in batches of at most kClipBatch. Calls fn(rect, context) for each
// rectangle of the clip (complex clips only) that meets target (NULL: all), with the
// intersection; stops at the first FALSE. FALSE when the clip is not complex, the batch
// buffer cannot be had, or fn failed.
constexpr ULONG kClipBatch = 51;
using PFN_ClipRect = BOOL (*)(PDEV* pdev, const RECTL& rect, void* context);
BOOL EnumClipRects(PDEV* pdev, CLIPOBJ* clip, const RECTL* target, PFN_ClipRect fn, void* context);

// Path bounds in whole pixels.
RECTL PathBounds(PATHOBJ* path);
