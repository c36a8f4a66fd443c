// The program: the toolkit frame, the welcome and custom-install dialogs, the restart.
#include "nwsetup.h"
#include "setup_flow.h"
#include "win/module.h"
#include "win/registry.h"
#include "win/security.h"
#include "win/setupkit.h"
#include "win/sysinfo.h"
#include "win/user.h"

namespace nwsetup {

namespace {

using RegOpenKeyExAFn = LSTATUS (*)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
using RegCloseKeyFn = LSTATUS (*)(HKEY);

struct Registry {
    HMODULE module = nullptr;
    RegOpenKeyExAFn open = nullptr;
    RegCloseKeyFn close = nullptr;
};

Registry& Advapi()
{
    static auto* r = new Registry;
    return *r;
}

// ADVAPI32.DLL from the system folder (a bare name could load a planted copy); false when
// it or one of its registry calls is missing.
bool LoadRegistryCalls()
{
    Registry& r = Advapi();
    char folder[MAX_PATH];
    UINT n = GetSystemDirectoryA(folder, sizeof folder);
    if (!n || n >= sizeof folder)
        return false;
    r.module = LoadLibraryA((std::string(folder, n) + "\\ADVAPI32.DLL").c_str());
    if (!r.module)
        return false;
    r.open = hxt::module::ProcAs<RegOpenKeyExAFn>(GetProcAddress(r.module, "RegOpenKeyExA"));
    r.close = hxt::module::ProcAs<RegCloseKeyFn>(GetProcAddress(r.module, "RegCloseKey"));
    return r.open && r.close;
}

void ReleaseRegistryCalls()
{
    Registry& r = Advapi();
    if (r.module)
        FreeLibrary(r.module);
    r = Registry{};
}

void EndToolkit()
{
    TerminateInstall();
    TerminateFrame();
    Installer().frame = nullptr;
}

void Restart()
{
    SetupState& s = Installer();
    if (DoMsgBox("Some system files need to be updated to your computer to complete the installation. Do you want "
                 "to restart your computer now?",
                 "Restart Message", MB_YESNO) != IDYES) {
        EndToolkit();
        return;
    }
    EndToolkit();
    if (s.platform == kWindowsNt && !EnableShutdownPrivilege()) {
        MessageBoxA(nullptr, "Cannot get privilege to shut down Windows system.", "Error Message", MB_OK);
        return;
    }
    if (!ExitWindowsEx(EWX_REBOOT, 0))
        MessageBoxA(nullptr, "Restart Windows caused an error.", "Error Message", MB_OK);
}

void Run(HINSTANCE instance, LPSTR commandLine)
{
    SetupState& s = Installer();
    s.frame = InitializeFrame(commandLine);
    if (!s.frame || !FInitializeInstall(instance, s.frame))
        return;
    char current[MAX_PATH];
    DWORD n = GetCurrentDirectoryA(sizeof current, current);
    std::string infFolder = n && n < sizeof current ? std::string(current, n) : std::string();
    if (infFolder.empty() || infFolder.back() != '\\')
        infFolder += '\\';

    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (!GetVersionExA(&v)) {
        DoMsgBox("Unknown Platform.", "Error Message", MB_OK);
        EndToolkit();
        return;
    }
    if (LoadRegistryCalls()) {
        Must(FSetBitmap(kDialogLibrary, 1));
        SetWindowTextA(s.frame, "Kvix NetWare Utility Setup");
        ShowWindow(s.frame, SW_SHOW);
        Must(FOpenInf((infFolder + "nwprutil.inf").c_str(), TRUE, FALSE));
        InitSetupState();
        s.sourceDir = SymbolText("STF_SRCDIR");
        WelcomeDialog();
        CustomInstallDialog();
        for (const char* list : {"CheckItemsState", "StatusItemsText", "DriveStatusText", "BigList", "ExtraCosts"})
            FRemoveSymbol(list);
    }
    ReleaseRegistryCalls();
    if (s.restartNeeded)
        Restart();
    else
        EndToolkit();
}

}  // namespace

bool NovellClientPresent()
{
    Registry& r = Advapi();
    if (!r.open)
        return false;
    HKEY key = nullptr;
    const char* path = Installer().platform == kWindowsNt ? "Software\\Novell\\NetWareWorkstation\\CurrentVersion"
                                                          : "Network\\Novell\\System Config\\Install\\Client Version";
    if (r.open(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    r.close(key);
    return true;
}

BOOL EnableShutdownPrivilege()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return FALSE;
    TOKEN_PRIVILEGES p{};
    p.PrivilegeCount = 1;
    p.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool ok = LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &p.Privileges[0].Luid) &&
              AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return ok ? TRUE : FALSE;
}

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    SetupState& s = Installer();
    s = SetupState();
    try {
        Run(instance, commandLine);
    } catch (const SetupEnded&) {
        ReleaseRegistryCalls();
        EndToolkit();
    }
    return 0;
}

}  // namespace nwsetup
