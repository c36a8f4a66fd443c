// The driver's side of the printer data: values read through the engine, and the records it
// keeps from them (engine allocations the device record frees).
#pragma once

#include "common/printerdata.h"
#include "win/eng.h"
#include "win/types.h"

// Reads named values of a printer through EngGetPrinterData.
PrinterDataGetter EngPrinterDataGetter(HANDLE printer);

// A size/data pair by index as an engine-allocated buffer (NULL when there is no data).
BYTE* GetPrinterDataFromRegistry(HANDLE printer, DWORD* size, int index);

// "PrinterData" as stored, else the defaults; *defaultsUsed tells which. Engine allocation;
// NULL only without memory.
PRINTERPROPERTIES* GetPrinterProperties(HANDLE printer, BOOL* defaultsUsed);
PRINTERPROPERTIES* BasePrinterProperties(HANDLE printer);
// The same over any printer-data source.
PRINTERPROPERTIES* GetPrinterPropertiesFrom(const PrinterDataGetter& get, BOOL* defaultsUsed);

// 1 when "CurDevHTInfo" holds exactly one DEVHTINFO.
int GetDeviceHalftoneSetup(HANDLE printer, DEVHTINFO* info);

// The TrueType substitution table: its pairs of UTF-16 strings, kept whole.
struct TTSUBSTTABLE {
    DWORD bytes;    // of text
    WCHAR text[1];  // pairs of NUL-terminated strings, ended by an empty one
};
TTSUBSTTABLE* CurrentTrueTypeSubstTable(HANDLE printer);
TTSUBSTTABLE* TrueTypeSubstTableFromBytes(const std::vector<BYTE>& bytes);
// The device font for a face name (exact, case-sensitive), or NULL.
LPCWSTR FindTrueTypeSubst(const TTSUBSTTABLE* table, LPCWSTR faceName);

// "PaperData" and "HeadShadingData" as engine allocations; head-shading data shorter than
// its record counts as missing.
BYTE* GetDefPaperData(HANDLE printer, DWORD* size);
BYTE* GetHeadShadingData(HANDLE printer);
BYTE* HeadShadingDataFrom(const PrinterDataGetter& get);

// Printer information at a level, engine-allocated; NULL on failure.
BYTE* EngMyGetPrinter(HANDLE printer, DWORD level);
