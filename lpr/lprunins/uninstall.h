// lprunins: the dialog program that removes the LPR port monitor from the spooler, its file
// and the registry keys its set-up left. Its framework classes are plain classes over the
// platform's window manager.
#pragma once

#include <string>
#include <vector>

#include "win/user.h"

namespace lprunins {

class CUninstallDlg {
public:
    // Runs dialog 102 modally; the dialog's result.
    INT_PTR DoModal(HINSTANCE instance);
    // Button 1000: the in-use test, the monitor, its file and keys; every outcome shown.
    void OnUninstall();

private:
    static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void Show(const std::string& text, const char* caption, UINT icon);
    // The spooler's records of a two-call enumeration; false after showing its failure.
    bool Enumerate(int what, DWORD level, std::vector<BYTE>& buffer, DWORD& count);
    bool Uninstall();

    HWND dialog_ = nullptr;
    HBRUSH background_ = nullptr;
};

class CUninstallApp {
public:
    BOOL InitInstance();
    int Run();
};

}  // namespace lprunins
