// What the entry points call in the later stages of the driver: device set-up, output
// stream, layout engine and font cache. Each stage's module defines its functions.
#pragma once

#include "pdev.h"

// Device set-up from the device mode.
void InitCustomDefault(HANDLE printer);  // loads the paper table once per image
int FillHXLDevData(PDEV* pdev, DEVMODEW* dm, LPWSTR deviceName);
void FillHXLDevCaps(PDEV* pdev, ULONG capsSize, GDIINFO* caps);
int FillHXLDevInfo(PDEV* pdev, ULONG devInfoSize, DEVINFO* devInfo);

// Output stream.
void Spool_InitBuf(PDEV* pdev);  // empties the buffer; unflushed bytes are dropped
int Spool_Flush(PDEV* pdev);     // 1 flushed (or nothing to do), 0 the sink failed

// Layout engine: creates the process-wide job list; 1 when it exists afterwards.
int InitLayouter();

// Download-font cache: frees the record's cache.
void FreeDownloadFontCache(PDEV* pdev);
