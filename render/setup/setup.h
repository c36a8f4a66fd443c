// Device set-up: the device record filled from the merged device mode, the paper table and
// the printer data; the engine's GDIINFO and DEVINFO.
#pragma once

#include "render/pdev.h"
#include "render/setup/papertable.h"
#include "render/setup/printerdata_eng.h"

// Device-mode code -> library value rows, ended by code -1.
struct CODEROW {
    LONG code;
    LONG reserved;
    LONG value;
};
extern const CODEROW ExtDitherData[];
extern const CODEROW GammaData[];
extern const CODEROW ImageEffectData[];
extern const CODEROW MonoColorData[];
// The value of a code; row 0's value when no row has it.
LONG CodeTableValue(const CODEROW* table, LONG code);

// Zoom percents the device accepts; others fall back to 100.
constexpr LONG kZoomMin = 1;
constexpr LONG kZoomMax = 1000;
constexpr LONG kMaxCopies = 9999;

int FillHXLDevData(PDEV* pdev, DEVMODEW* dm, LPWSTR deviceName);
// The same over any printer-data source (the engine's printer data in the driver).
int FillHXLDevDataFrom(PDEV* pdev, const DEVMODEW* dm, LPCWSTR deviceName, const PrinterDataGetter& get);
void FillHXLDevCaps(PDEV* pdev, ULONG capsSize, GDIINFO* caps);
int FillHXLDevInfo(PDEV* pdev, ULONG devInfoSize, DEVINFO* devInfo);

int SetFormMetrics(PDEV* pdev);
void SetLayout(LAYOUT* layout, const DRIVERDEVMODE* dm);
void SetCopies(PDEV* pdev, LONG copies);
LONG GetCopies(const PDEV* pdev);

// The record's paper row as set up (the device mode's slot for a user paper), clamped.
void GetPdevPaperRow(const PDEV* pdev, PAPERENTRY* row);

// Colour settings of the device mode (and the record's head-shading data) into tagCMMInfo.
void FillCMMInfo(PDEV* pdev);

// Halftone defaults.
extern const DEVHTINFO DefDevHTInfo;
extern const COLORADJUSTMENT DefHTClrAdj;
ULONG PickDefaultHTPatSize(ULONG xDpi, ULONG yDpi, BOOL less);
