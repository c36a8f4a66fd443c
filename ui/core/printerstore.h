// The printer interface's printer-data store: size/data pairs and the device-settings record
// read and written through the spooler's printer data.
#pragma once

#include <string>
#include <vector>

#include "common/printerdata.h"
#include "win/types.h"

// The spooler's printer data as the shared store's two callbacks.
PrinterDataGetter SpoolerPrinterDataGetter(HANDLE printer);
PrinterDataSetter SpoolerPrinterDataSetter(HANDLE printer);

// One pair's data; false (empty) when there is none or it is damaged.
bool ReadDataPair(HANDLE printer, int index, std::vector<BYTE>& data);
bool ReadDataPairs(HANDLE printer, DataPairRead* reads, size_t count);
// Saves pairs through their saving copy (WriteDataPairs in common/printerdata.h) under the
// printer's lock, which every program of the machine that saves this printer's data shares;
// true when the save ran through, else the pairs read as they were.
bool WriteDataPairs(HANDLE printer, const DataPairWrite* writes, size_t count);
bool WriteDataPair(HANDLE printer, int index, const BYTE* data, DWORD size);

// True when the user locale's country code is none of 1, 2, 50 to 59, 500 to 599 (false when
// the locale cannot be read).
bool IsMetricLocale();
// The defaults with the computed flag bits ("PrinterHT", the locale, the ANSI code page).
PRINTERPROPERTIES BasePrinterProperties(HANDLE printer);
// The stored record, or the defaults when there is none (*stored tells which).
PRINTERPROPERTIES GetPrinterProperties(HANDLE printer, BOOL* stored);
// "PrinterHT" (its result ignored), then the 420-byte pair.
BOOL WritePrinterProperties(HANDLE printer, const PRINTERPROPERTIES& props);

// The printer's PRINTER_INFO_2 with its strings and device mode (sized by a first call that
// must fail with ERROR_INSUFFICIENT_BUFFER); false when it cannot be read.
bool GetPrinterInfo2(HANDLE printer, std::vector<BYTE>& info);
// The printer's name; empty when it cannot be read.
std::u16string PrinterNameOf(HANDLE printer);
