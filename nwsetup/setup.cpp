// The program: the toolkit frame, the welcome and custom-install dialogs, the restart.
#include <cstring>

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
using RegQueryValueExWFn = LSTATUS (*)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
using RegSetValueExWFn = LSTATUS (*)(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD);
using RegDeleteValueWFn = LSTATUS (*)(HKEY, LPCWSTR);

// The ADVAPI32.DLL entry points, filled by LoadRegistryCalls and cleared by ReleaseRegistryCalls;
// while `open` is null, NovellClientPresent, ReadPendingMoves and WritePendingMoves all return
// false.
struct Registry {
    HMODULE module = nullptr;
    RegOpenKeyExAFn open = nullptr;
    RegCloseKeyFn close = nullptr;
    RegQueryValueExWFn query = nullptr;
    RegSetValueExWFn set = nullptr;
    RegDeleteValueWFn remove = nullptr;
};

Registry& Advapi()
{
    // Allocated once and never deleted, so the table stays usable up to the end of the process.
    static auto* r = new Registry;
    return *r;
}

}  // namespace

// ADVAPI32.DLL from the system folder (a bare name could load a planted copy); false when
// it or one of its registry calls is missing.
bool LoadRegistryCalls()
{
    Registry& r = Advapi();
    char folder[MAX_PATH];
    UINT n = GetSystemDirectoryA(folder, sizeof folder);
    // Zero is a failure, and a result at or above the buffer size is the length the folder would
    // need, so both leave the calls unloaded.
    if (!n || n >= sizeof folder)
        return false;
    r.module = LoadLibraryA((std::string(folder, n) + "\\ADVAPI32.DLL").c_str());
    if (!r.module)
        return false;
    r.open = hxt::module::ProcAs<RegOpenKeyExAFn>(GetProcAddress(r.module, "RegOpenKeyExA"));
    r.close = hxt::module::ProcAs<RegCloseKeyFn>(GetProcAddress(r.module, "RegCloseKey"));
    r.query = hxt::module::ProcAs<RegQueryValueExWFn>(GetProcAddress(r.module, "RegQueryValueExW"));
    r.set = hxt::module::ProcAs<RegSetValueExWFn>(GetProcAddress(r.module, "RegSetValueExW"));
    r.remove = hxt::module::ProcAs<RegDeleteValueWFn>(GetProcAddress(r.module, "RegDeleteValueW"));
    // True only when all five calls were found; on false the module stays loaded until
    // ReleaseRegistryCalls frees it.
    return r.open && r.close && r.query && r.set && r.remove;
}

void ReleaseRegistryCalls()
{
    Registry& r = Advapi();
    if (r.module)
        FreeLibrary(r.module);
    // Clearing every pointer makes later registry helpers return false instead of calling into a
    // freed module.
    r = Registry{};
}

namespace {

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
    // The toolkit ends on both answers; on Yes it ends before the reboot is requested, so the
    // frame is gone whether or not the restart succeeds.
    EndToolkit();
    // On Windows NT the process token must have the shutdown privilege enabled before
    // ExitWindowsEx can reboot.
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
    // A failed or too long read leaves an empty folder, which becomes "\" and puts the INF at the
    // root of the current drive.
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
    // Without the registry calls the dialogs never run; restartNeeded, reset in WinMain, stays
    // false, so only the toolkit is ended.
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
    // Only whether the key opens matters: no value under it is read.
    const char* path = Installer().platform == kWindowsNt ? "Software\\Novell\\NetWareWorkstation\\CurrentVersion"
                                                          : "Network\\Novell\\System Config\\Install\\Client Version";
    if (r.open(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    r.close(key);
    return true;
}

namespace {

const char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char16_t kPendingRenames[] = u"PendingFileRenameOperations";

}  // namespace

bool ReadPendingMoves(std::vector<std::u16string>* items)
{
    Registry& r = Advapi();
    items->clear();
    HKEY key = nullptr;
    if (!r.open)
        return false;
    LSTATUS rc = r.open(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &key);
    // A missing Session Manager key means nothing is pending: an empty list and true.
    if (rc == ERROR_FILE_NOT_FOUND)
        return true;
    if (rc != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    std::vector<BYTE> data;
    // The first query passes a null buffer to learn the size; a zero size leaves the data empty.
    rc = r.query(key, kPendingRenames, nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS && size) {
        data.resize(size);
        rc = r.query(key, kPendingRenames, nullptr, &type, data.data(), &size);
        data.resize(rc == ERROR_SUCCESS ? size : 0);
    }
    r.close(key);
    // A missing value is likewise an empty list rather than a failure.
    if (rc == ERROR_FILE_NOT_FOUND)
        return true;
    if (rc != ERROR_SUCCESS || type != REG_MULTI_SZ)
        return false;
    // NUL-ended texts in pairs (source, target; an empty target deletes), then an empty text.
    std::u16string all(data.size() / 2, u'\0');
    if (!all.empty())
        std::memcpy(all.data(), data.data(), all.size() * 2);
    // Each NUL-ended text becomes an item, the list's closing empty text too: "a\0\0\0" (a
    // deletion of a) gives "a", "", "". An odd byte count drops the last byte.
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find(u'\0', at);
        if (end == std::u16string::npos)
            end = all.size();
        items->push_back(all.substr(at, end - at));
        at = end + 1;
    }
    // The closing empty text makes the count odd; dropping the last item leaves source and target
    // pairs, "a" and "" in the example.
    if (items->size() % 2)
        items->pop_back();
    return true;
}

bool WritePendingMoves(const std::vector<std::u16string>& items)
{
    Registry& r = Advapi();
    HKEY key = nullptr;
    if (!r.open || r.open(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return false;
    LSTATUS rc;
    // An empty list deletes the value, and a value already missing counts as success.
    if (items.empty()) {
        rc = r.remove(key, kPendingRenames);
        if (rc == ERROR_FILE_NOT_FOUND)
            rc = ERROR_SUCCESS;
    } else {
        std::u16string all;
        for (const std::u16string& item : items)
            all += item + u'\0';
        // The second NUL closes the multi-string; the size is in bytes, twice the char16_t count.
        all += u'\0';
        rc = r.set(key, kPendingRenames, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(all.data()),
                   DWORD(all.size() * 2));
    }
    r.close(key);
    return rc == ERROR_SUCCESS;
}

BOOL EnableShutdownPrivilege()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return FALSE;
    TOKEN_PRIVILEGES p{};
    p.PrivilegeCount = 1;
    p.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // AdjustTokenPrivileges can return success without enabling the privilege and reports that
    // only through GetLastError, so the last error must also be ERROR_SUCCESS.
    bool ok = LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &p.Privileges[0].Luid) &&
              AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return ok ? TRUE : FALSE;
}

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    SetupState& s = Installer();
    // Each run starts from default state, so no flag such as restartNeeded or failureReported
    // carries over.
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
