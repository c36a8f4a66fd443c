// The device property sheet: the device tree (what is installed, head-shading print), the
// saved-settings and utility pages, and PrinterProperties over it.
#pragma once

#include "uistate.h"
#include "win/cpsui.h"
#include "win/winddiui.h"

// Item codes of the device tree.
constexpr ULONG_PTR kItemPrintCommand = 18;
constexpr ULONG_PTR kItemHeadShading = 19;
constexpr ULONG_PTR kItemCutterOption = 20;

// The items' choices into the open's PRINTERPROPERTIES.
void ApplyDeviceItems(UISTATE* state, OPTITEM* items, WORD count);
// The device tree's callback.
LONG DeviceTreeCallback(PCPSUICBPARAM param);

extern "C" {
LONG DrvDevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM parameter);
BOOL PrinterProperties(HWND window, HANDLE printer);
}
