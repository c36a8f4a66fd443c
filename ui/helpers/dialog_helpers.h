// Shared dialog helpers of the printer interface (hxtui) and the Windows 95 UI module (ui9x32):
// numbers typed and shown with the user's decimal separator, range warnings in the module's
// wording, bitmaps in static controls, message boxes from string resources, ANSI and UTF-16
// conversions, the ANSI formatter and the About box.
//
// The strings come from the module set with SetHelperModule (its resource table carries the
// printer interface's string table, ui/helpers/strings.rc).
#pragma once

#include <cstddef>

#include "win/commctrl.h"

namespace hxt::ui {

void SetHelperModule(HINSTANCE module);
HINSTANCE HelperModule();

// The first character of the user locale's LOCALE_SDECIMAL; "." when it cannot be read.
WCHAR GetDecimalSeparator();
// The value x 10^decimals. junk is set when the text holds anything but blanks, a sign and a
// number with one separator (digits past the decimals are ignored), or when the value does
// not fit 32 bits (the result is then the nearest limit).
LONG ParseFixedPoint(LPCWSTR text, int decimals, BOOL* junk);
// value / 10^decimals with the locale's separator into out (size characters with the NUL);
// returns the characters written.
int FormatFixedPoint(LPWSTR out, int size, LONG value, int decimals);
LONG ParseInteger(LPCWSTR text, BOOL* junk);  // signed decimal
LONG ParseHex(LPCSTR text, BOOL* junk);       // signed hexadecimal
void SetFixedPointText(HWND dialog, int item, LONG value, int decimals);
void SetUpDownPos(HWND dialog, int item, LONG value);  // UDM_SETPOS, the value as a WORD

// The static control's old bitmap is deleted; the new one is its own from now on.
void SetStaticBitmap(HWND dialog, int item, HBITMAP bitmap);
BOOL LoadStaticBitmap(HWND dialog, int item, LPCWSTR name);

// Loads string id (at most 255 characters), formats it with arg when there is one, and shows
// it in a message box without owner (owner is ignored); returns the button.
int ShowMessage(HWND owner, UINT id, LPCWSTR arg, UINT type, LPCWSTR caption);
// Builds the range message for messageId and the item's name, shows it in a warning box owned
// by dialog and gives the item the focus.
void ShowRangeWarning(HWND dialog, HINSTANCE module, LPCWSTR caption, int item, UINT messageId, UINT nameId,
                      LONG minimum, LONG maximum, int decimals);

// A row text: a string id below 0x10000, else a pointer to ANSI text.
int LoadStringOrText(HINSTANCE module, ULONG_PTR text, LPWSTR buffer, int size);
// Conversions with the ANSI code page: the result always ends with a NUL within size; the
// UTF-16 copy of at most size - 1 characters zero-fills the rest of its size characters.
int AnsiToUnicode(LPWSTR out, int size, LPCSTR text);
int UnicodeToAnsi(LPSTR out, int size, LPCWSTR text);
int CopyUnicode(LPWSTR out, int size, LPCWSTR text);
// The dialog's edit keeps to what the ANSI code page holds: another character typed or pasted
// is refused with a beep (for a field stored in that page).
void KeepEditToAnsi(HWND dialog, int item);
// The module's ANSI formatter (the driver's own rules, common/format.h) into size bytes;
// returns the length written.
int FormatAnsi(LPSTR out, size_t size, LPCSTR format, ...);

// Runs the About box (a template built in memory) modally over owner.
INT_PTR ShowAboutBox(HWND owner, LPCWSTR driverName);

}  // namespace hxt::ui

extern "C" INT_PTR AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
