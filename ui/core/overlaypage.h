// The overlay page (dialog 40): the form file a job prints over or records into, its
// description and preview read through ovlform, and the five most recent form files.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"
#include "win/user.h"

constexpr int kOverlayDialog = 40;

// 2 when the path names a folder or drive (ends with "\" or ":"); otherwise ".olf" is
// appended unless the path already ends with it (any case), and 0. path holds size characters.
int CheckFormPath(HWND window, LPWSTR path, int size);
// The path as the form module takes it: through CheckFormPath, then ANSI. FALSE when it names
// a folder, does not convert to ANSI without loss, or does not fit 127 bytes.
BOOL FormPathToAnsi(LPCWSTR path, char (&out)[128]);

// The recent form files of the printer data "OverlayData" (at most five); and their store.
std::vector<std::u16string> ReadRecentForms(HANDLE printer);
BOOL WriteRecentForms(HANDLE printer, const std::vector<std::u16string>& paths);

extern "C" INT_PTR OverlayDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
