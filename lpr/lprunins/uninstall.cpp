// lprunins's dialog: the in-use test, the monitor's removal, its file and registry keys.
#include "uninstall.h"

#include <cstdio>
#include <cstring>

#include "win/file.h"
#include "win/folders.h"
#include "win/monitor.h"
#include "win/registry.h"
#include "win/spool_ansi.h"
#include "win/sysinfo.h"
#include "win/wingdi.h"

namespace lprunins {
namespace {

constexpr char kMonitor[] = "LPRMON Port";
constexpr char kMakerKey[] = "Software\\Morva";
constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr char kDeinstKey[] = "Sample1DeinstKey";
constexpr int kUninstallButton = 1000;
enum { kPrinters, kPorts, kMonitors };

constexpr char kDeinstPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sample1DeinstKey";

bool HasSubKeys(HKEY key)
{
    char name[260];
    DWORD length = sizeof name;
    return RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool KeyThere(HKEY root, const char* path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A failure message with its error code.
std::string Failure(const char* format, DWORD error)
{
    char text[96];
    std::snprintf(text, sizeof text, format, int(error));
    return text;
}

// Adds a line to a report of several.
void AddLine(std::string* report, const std::string& line) { *report += (report->empty() ? "" : "\n") + line; }

// Deletes the subkey of a key when both are there; the error of what stays.
LSTATUS DeleteKeyIfThere(HKEY root, const char* path, const char* subkey)
{
    HKEY key = nullptr;
    LSTATUS rc = RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key);
    if (rc != ERROR_SUCCESS)
        return rc == ERROR_FILE_NOT_FOUND ? LSTATUS(ERROR_SUCCESS) : rc;
    rc = RegDeleteKeyA(key, subkey);
    RegCloseKey(key);
    return rc == ERROR_FILE_NOT_FOUND ? LSTATUS(ERROR_SUCCESS) : rc;
}

// The monitor's subkey of the maker's key, and the maker's key when nothing else is left in it.
LSTATUS RemoveMakerKey()
{
    LSTATUS rc = DeleteKeyIfThere(HKEY_LOCAL_MACHINE, kMakerKey, kMonitor);
    if (rc != ERROR_SUCCESS)
        return rc;
    HKEY maker = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMakerKey, 0, KEY_READ, &maker) != ERROR_SUCCESS)
        return ERROR_SUCCESS;
    bool empty = !HasSubKeys(maker);
    RegCloseKey(maker);
    return empty ? DeleteKeyIfThere(HKEY_LOCAL_MACHINE, "Software", "Morva") : LSTATUS(ERROR_SUCCESS);
}

// The monitor's spool folder in the temporary folder, with the files it holds; the error of
// a file or folder that stays (0 when none does).
DWORD RemoveSpoolFolder()
{
    char temp[MAX_PATH] = {};
    DWORD n = GetTempPathA(sizeof temp, temp);
    if (!n || n >= sizeof temp)
        return ERROR_PATH_NOT_FOUND;
    std::string folder = std::string(temp) + "LPRMON";
    DWORD error = 0;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !DeleteFileA((folder + "\\" + found.cFileName).c_str()) && !error)
                error = GetLastError();
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    if (!RemoveDirectoryA(folder.c_str()) && GetLastError() != ERROR_PATH_NOT_FOUND &&
        GetLastError() != ERROR_FILE_NOT_FOUND && !error)
        error = GetLastError();
    return error;
}

}  // namespace

INT_PTR CUninstallDlg::DoModal(HINSTANCE instance)
{
    return DialogBoxParamA(instance, MAKEINTRESOURCEA(102), nullptr, Proc, LPARAM(this));
}

INT_PTR CALLBACK CUninstallDlg::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<CUninstallDlg*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        self = reinterpret_cast<CUninstallDlg*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        self->dialog_ = dialog;
        self->background_ = CreateSolidBrush(GetSysColor(COLOR_ACTIVEBORDER));
        return TRUE;
    case WM_CTLCOLORDLG:
        return INT_PTR(self ? self->background_ : nullptr);
    case WM_CTLCOLORSTATIC:
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return INT_PTR(GetStockObject(NULL_BRUSH));
    case WM_COMMAND:
        if (LOWORD(wParam) == kUninstallButton && self) {
            self->OnUninstall();
            return TRUE;
        }
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        if (self && self->background_) {
            DeleteObject(self->background_);
            self->background_ = nullptr;
        }
        return FALSE;
    }
    return FALSE;
}

void CUninstallDlg::Show(const std::string& text, const char* caption, UINT icon)
{
    MessageBoxA(dialog_, text.c_str(), caption, MB_OK | icon);
}

bool CUninstallDlg::Enumerate(int what, DWORD level, std::vector<BYTE>& buffer, DWORD& count)
{
    static const char* const kFailures[] = {"Printer name list creation failure.(error code=%d)",
                                            "Collect enumeration ports failure.(error code=%d)",
                                            "Collect enumeration monitors failure.(error code=%d)"};
    auto call = [&](LPBYTE b, DWORD size, DWORD* needed) {
        switch (what) {
        case kPrinters:
            return EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, level, b, size, needed, &count);
        case kPorts: return EnumPortsA(nullptr, level, b, size, needed, &count);
        default: return EnumMonitorsA(nullptr, level, b, size, needed, &count);
        }
    };
    DWORD needed = 0;
    count = 0;
    buffer.clear();
    const char* failure = kFailures[what];
    if (call(nullptr, 0, &needed))
        return true;  // an empty list
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && !needed)
        return true;  // nothing to list: no buffer is needed
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        buffer.resize(needed);
        if (call(buffer.data(), needed, &needed))
            return true;
        if (what == kPrinters)
            failure = "Collect enumeration printers failure.(error code=%d)";
    }
    char text[128];
    std::snprintf(text, sizeof text, failure, int(GetLastError()));
    Show(text, nullptr, 0);
    buffer.clear();
    count = 0;
    return false;
}

void CUninstallDlg::OnUninstall()
{
    EnableWindow(GetDlgItem(dialog_, kUninstallButton), FALSE);
    SetFocus(GetDlgItem(dialog_, IDOK));
    Uninstall();
}

bool CUninstallDlg::Uninstall()
{
    // In use: a printer whose port string names a port of the monitor. A list that cannot be
    // read stops here, as nothing then says the monitor is free.
    std::vector<BYTE> printers, ports;
    DWORD printerCount = 0, portCount = 0;
    if (!Enumerate(kPrinters, 2, printers, printerCount) || !Enumerate(kPorts, 2, ports, portCount))
        return false;
    const auto* p = reinterpret_cast<const PRINTER_INFO_2A*>(printers.data());
    const auto* q = reinterpret_cast<const PORT_INFO_2A*>(ports.data());
    for (DWORD i = 0; i < printerCount; ++i) {
        if (!p[i].pPortName)
            continue;
        for (DWORD j = 0; j < portCount; ++j) {
            if (q[j].pPortName && std::strstr(p[i].pPortName, q[j].pPortName) && q[j].pMonitorName &&
                std::strstr(q[j].pMonitorName, kMonitor)) {
                Show("LPRMON Port is already being used.\nPlease disconnect LPRMON Port before uninstalling.", "Message",
                     MB_ICONERROR);
                return false;
            }
        }
    }

    std::vector<BYTE> monitors;
    DWORD monitorCount = 0;
    if (!Enumerate(kMonitors, 1, monitors, monitorCount))
        return false;
    std::string monitor;
    for (DWORD i = 0; i < monitorCount && monitor.empty(); ++i) {
        const char* name = reinterpret_cast<const MONITOR_INFO_1A*>(monitors.data())[i].pName;
        if (name && std::strstr(name, kMonitor))
            monitor = name;
    }
    // The uninstall entry goes with the last piece: while it is there, a run that finds the
    // monitor gone finishes what an earlier run left.
    if (monitor.empty() && !KeyThere(HKEY_LOCAL_MACHINE, kDeinstPath)) {
        Show("LPRMON Port does not exist", "Message", MB_ICONERROR);
        return false;
    }

    if (!monitor.empty()) {
        OSVERSIONINFOA version{};
        version.dwOSVersionInfoSize = sizeof version;
        bool nt = GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
        std::string environment = nt ? "Windows NT x86" : "Windows 4.0";
        if (!DeleteMonitorA(nullptr, environment.data(), monitor.data())) {
            Show(Failure("Delete monitor failure.(error code=%d)", GetLastError()), nullptr, 0);
            return false;
        }
    }

    // Every piece is tried; each one that stays is reported, and the entry is kept for a
    // second run.
    std::string failures;
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, sizeof system);
    std::string file = std::string(system) + "\\LPRMON.DLL";
    if (!DeleteFileA(file.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        AddLine(&failures, Failure("Delete file failure.(error code=%d)", GetLastError()));
    DWORD folderError = RemoveSpoolFolder();
    if (folderError)
        AddLine(&failures, Failure("Delete folder failure.(error code=%d)", folderError));
    LSTATUS keyError = RemoveMakerKey();
    if (keyError == ERROR_SUCCESS && failures.empty())
        keyError = DeleteKeyIfThere(HKEY_LOCAL_MACHINE, kUninstallKey, kDeinstKey);
    if (keyError != ERROR_SUCCESS)
        AddLine(&failures, Failure("Delete registry key failure.(error code=%d)", DWORD(keyError)));

    if (!failures.empty()) {
        Show(failures, nullptr, 0);
        return false;
    }
    Show("LPRMON Port was deleted.", "Message", 0);
    return true;
}

BOOL CUninstallApp::InitInstance()
{
    // Three-dimensional controls and the profile's recent-file list are the framework's own;
    // this window manager draws controls in three dimensions and keeps no recent files.
    CUninstallDlg dialog;
    dialog.DoModal(nullptr);
    return FALSE;  // the program ends when the dialog closes
}

int CUninstallApp::Run()
{
    InitInstance();
    return 0;
}

}  // namespace lprunins
