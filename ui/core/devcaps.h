// What the printer can do (DrvDeviceCapabilities) and whether a job's device mode suits it
// (DevQueryPrintEx), with the small formatter of the refusal's text.
#pragma once

#include "win/winddiui.h"
#include "win/types.h"

// Error texts of DevQueryPrintEx.
constexpr UINT kTextNoMemory = 32000;
constexpr UINT kTextDevModeRefused = 32001;

// Formats into buffer (size characters, the last kept for the NUL): "%!" a string resource
// of the module (the next argument its id, at most 255 characters), "%s" a UTF-16 text,
// "%d" "%u" "%x" "%X" a 32-bit number, "%c" one character, "%" and any other character that
// character. *needed (when given) gets the characters of the whole text with its NUL; without
// it the walk stops when the buffer is full. Nothing is written for size 0. Returns the
// characters written, the NUL not counted.
int FormatErrorText(HINSTANCE module, LPWSTR buffer, DWORD size, LPDWORD needed, LPCWSTR format, ...);

extern "C" {
DWORD DrvDeviceCapabilities(HANDLE printer, LPWSTR deviceName, WORD capability, void* output, DEVMODEW* devMode);
BOOL DevQueryPrintEx(PDEVQUERYPRINT_INFO info);
}
