// The flat interface of the layout engine. Every function takes the handle a job was
// opened with and returns -1 when the engine does not exist, the handle is 0 or no job has
// it; otherwise the engine's result: positive on success, -1 no such job or wrong page,
// -4 spool-file failure, -5 no memory.
#pragma once

#include <cstddef>

#include "render/layout/layout.h"
#include "render/layout/pageheader.h"
#include "render/paperformat.h"
#include "win/types.h"

// Creates the process-wide engine if it does not exist: 1 when it exists afterwards, else 0.
int InitLayouter();
// Destroys the engine (its open jobs are the caller's); for the image's unload only.
void ReleaseLayouter();

// Opens a job keyed by handle: the handle, 0 when the engine cannot be created, -1 for a
// layoutVersion above 0x101, -5 when out of memory.
LONG_PTR Kvix_OpenJob(HANDLE handle, const LAYOUT* layout, const PAPERFORMAT2* paper);
LONG Kvix_StartSpoolPage(HANDLE handle);
// Appends bytes to the current page: the bytes taken (all of them on success), else a
// negative code.
LONG_PTR Kvix_WriteSpool(HANDLE handle, const void* bytes, size_t length);
LONG Kvix_EndSpoolPage(HANDLE handle);
LONG Kvix_CloseJob(HANDLE handle);
LONG Kvix_DeleteJob(HANDLE handle);
LONG Kvix_ChangePaperFormat(HANDLE handle, const PAPERFORMAT2* paper);
LONG Kvix_ChangeLayoutData(HANDLE handle, const LAYOUT* layout);
// segments: an array of count HEADERSEGMENTs; for a job whose layoutVersion is 0x100 or
// less, one plain byte string of count bytes.
LONG Kvix_SetPageHeader(HANDLE handle, const void* segments, LONG count);
LONG Kvix_SetPageFooter(HANDLE handle, const void* bytes, size_t length);
LONG Kvix_SetJobHeader(HANDLE handle, const void* bytes, size_t length);
LONG Kvix_SetJobFooter(HANDLE handle, const void* bytes, size_t length);
LONG Kvix_GetOffset(HANDLE handle, const PAPERFORMAT* page, POINTL* offset);
LONG Kvix_GetOrientation(HANDLE handle, const PAPERFORMAT* page, PAPERFORMAT* sheet);
LONG Kvix_GetPageOrientation(HANDLE handle, const PAPERFORMAT* page, LONG* rotation);
LONG Kvix_GetPageSide(HANDLE handle, LONG* side);

// Page 1's format as converted onto the sheet: 1, 0 on failure, -1 without the engine or
// for a layoutVersion above 0x101.
LONG ConvertSize(const LAYOUT* layout, const PAPERFORMAT* page, const PAPERFORMAT2* paper, PAPERFORMAT* converted);
// The rotation (0, 90 or 270) that page 1 of such a layout gets on its sheet, as ConvertSize
// places it: 1, 0 on failure, -1 without the engine or for a layoutVersion above 0x101.
LONG ConvertRotation(const LAYOUT* layout, const PAPERFORMAT* page, const PAPERFORMAT2* paper, LONG* rotation);
// ConvertSize keeping the page's own orientation: a converted format turned the other way
// has x and y of its pairs exchanged back.
LONG TrueConvertSize(const LAYOUT* layout, const PAPERFORMAT* page, const PAPERFORMAT2* paper, PAPERFORMAT* converted);
