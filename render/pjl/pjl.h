// PJL job framing: the job header and footer, the page-header segments and the page footer,
// handed to the layout engine.
#pragma once

#include <cstddef>

#include "common/pjl.h"
#include "render/pdev.h"

constexpr size_t kJobHeaderBytes = 2048;
constexpr size_t kJobFooterBytes = 128;
constexpr size_t kPageHeaderBytes = 1024;
constexpr size_t kPageFooterBytes = 64;
constexpr int kMaxPageHeaderSegments = 6;

// Text values of the job header's coded lines; out-of-range codes take the listed default.
const char* PjlMediaType(LONG mediaType);    // default "MATCOAT"
const char* PjlSheetType(LONG sheetType);    // default "NORMAL"
const char* PjlCutterMode(LONG cutterMode);  // default "NONE"
const char* PjlScreen(LONG matching);        // default "PHOTO"
const char* PjlTranslateLine(LONG inputSource);  // default "CG"
const char* PjlMonoColor(LONG monoColor);    // default "BLACK"
const char* PjlOverlayMode(LONG overlayLogic);  // default "MASK"

// Builds the job header into buffer (size bytes); the bytes placed, -5 when it does not fit.
LONG BuildJobHeader(const PDEV* pdev, char* buffer, size_t size);

LONG Spool_StartDocument(PDEV* pdev);
LONG Spool_EndDocument(PDEV* pdev);
LONG Spool_StartPage(PDEV* pdev);
LONG Spool_EndPage(PDEV* pdev);
