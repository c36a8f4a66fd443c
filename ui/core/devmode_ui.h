// The interface's own device-mode handling: its defaults, the copy handed back to callers,
// the printer's current device mode, its upgrade, and DrvConvertDevMode.
#pragma once

#include "common/devmode.h"
#include "win/types.h"

#define CDM_CONVERT 0x01
#define CDM_CONVERT351 0x02
#define CDM_DRIVER_DEFAULT 0x04

struct DRIVER_VERSION_INFO {
    DWORD dmDriverVersion;
    DWORD dmDriverExtra;
    DWORD dmDriverVersion351;
    DWORD dmDriverExtra351;
};
extern const DRIVER_VERSION_INFO kDriverVersionInfo;

// The interface's defaults, with the printer's default preset (printer may be NULL: the first
// built-in preset). Returns TRUE.
BOOL SetDefaultDevMode(DRIVERDEVMODE* out, HANDLE printer, LPCWSTR deviceName);
// The working device mode into the caller's output, cut to the smaller of the caller's input
// and the working sizes; without an input the working record is copied whole.
BOOL ConvertDevmodeOut(const DRIVERDEVMODE& work, const DEVMODEW* in, DEVMODEW* out);
// The printer's stored device mode (at most 3284 bytes), or the defaults.
BOOL GetPrinterDevMode(DRIVERDEVMODE* out, HANDLE printer, LPCWSTR deviceName);
// Replaces a missing or foreign-version stored device mode (and refreshes PaperData then).
BOOL UpgradeDevMode(HANDLE printer);

extern "C" BOOL DrvConvertDevMode(LPWSTR printerName, const DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD mode);
