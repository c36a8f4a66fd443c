// The spooler's printer events and driver upgrades: the printer's initial device mode and
// papers, and its printer data brought to the current layouts.
#pragma once

#include <vector>

#include "win/winddiui.h"
#include "win/user.h"
#include "win/types.h"

// The stored device settings brought to the current record (an older record copied into a
// zeroed current one) and written back; FALSE when the write fails.
BOOL UpgradePrinterProperties(HANDLE printer);
// An older "TrayFormTable" rewritten in the current layout; TRUE when there is none or it is
// current already, FALSE when it walks as neither layout or the write fails.
BOOL UpgradeTrayFormTable(HANDLE printer);
// The current layout of an older table (WCHARs: entries of three strings, then an empty
// string); empty when the value does not walk that way.
std::vector<WCHAR> ConvertTrayFormTable(const std::vector<BYTE>& old);

extern "C" {
BOOL DrvPrinterEvent(LPWSTR printerName, INT event, DWORD flags, LPARAM parameter);
BOOL DrvUpgradePrinter(DWORD level, LPBYTE info);
}
