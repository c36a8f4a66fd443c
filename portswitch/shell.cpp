// The switcher's entry, command line, hidden window, the wait for the installer and the
// restart prompts.
#include <cstring>

#include "portrest.h"
#include "win/inifile.h"
#include "win/kernel.h"
#include "win/sysinfo.h"

namespace portrest {

namespace {

SwitcherState* g_state = new SwitcherState;

std::string Text(UINT id)
{
    char buf[512];
    int n = LoadStringA(Switcher().instance, id, buf, sizeof buf);
    return std::string(buf, n > 0 ? size_t(n) : 0);
}

int Ask(HWND window, UINT text, UINT caption, UINT type)
{
    return MessageBoxA(window, Text(text).c_str(), Text(caption).c_str(), type);
}

void StopTimer(HWND window)
{
    if (Switcher().timerActive) {
        KillTimer(window, kWaitTimer);
        Switcher().timerActive = false;
    }
}

void EndProgram(HWND window)
{
    StopTimer(window);
    PostQuitMessage(0);
}

bool IsBlank(char c) { return c == ' '; }

// A named mutex shared by the programs of the machine, taken for the holder's scope and
// waited for up to waitMs. The mutex goes with its program however that ends: a killed
// program's mutex is abandoned, and the next switcher takes it.
struct NamedLock {
    HANDLE mutex = nullptr;
    bool held = false;
    NamedLock(const std::string& name, DWORD waitMs)
    {
        mutex = CreateMutexA(nullptr, FALSE, name.c_str());
        DWORD w = mutex ? WaitForSingleObject(mutex, waitMs) : WAIT_FAILED;
        held = w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
    }
    ~NamedLock()
    {
        if (held)
            ReleaseMutex(mutex);
        if (mutex)
            CloseHandle(mutex);
    }
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
};

// One switcher per title: "PORTREST <title>", taken before the look for another switcher's
// window and held to the program's end, so that two switchers started together cannot both
// miss each other (the window comes only later) and the second never reads the registry
// while the first changes it. A switcher that finds it taken ends as one that finds the
// other's window does.
std::string InstanceLockName(const char* title) { return std::string("PORTREST ") + title; }

// The changes themselves, across both titles: "PORTREST changes", which the install takes
// around its change (before its message loop) and the restore around its own (in its
// window's creation), so that an install and a restore started together run one after the
// other and never see the other's change half made. A switcher waits for it up to
// kWorkWaitMs and, when it does not get it, ends with nothing done, as a second switcher
// does. The install's wait for the installer does not hold it; a restart question of the
// restore does, so a switcher started meanwhile waits for its answer (bounded as above).
constexpr char kWorkLockName[] = "PORTREST changes";
constexpr DWORD kWorkWaitMs = 60000;

}  // namespace

SwitcherState& Switcher() { return *g_state; }
void ResetSwitcher() { *g_state = SwitcherState(); }

bool MatchWord(const char** cursor, const char* word)
{
    size_t n = std::strlen(word);
    if (std::strncmp(*cursor, word, n) != 0)
        return false;
    char next = (*cursor)[n];
    if (next != 0 && !IsBlank(next))
        return false;
    *cursor += n;
    return true;
}

bool ParseCommandLine(const char* commandLine)
{
    const char* p = commandLine ? commandLine : "";
    while (IsBlank(*p))
        ++p;
    DWORD mode;
    if (MatchWord(&p, "help"))
        mode = kModeHelp;
    else if (MatchWord(&p, "uninst"))
        mode = kModeUninst;
    else if (MatchWord(&p, "inst"))
        mode = kModeInst;
    else
        return false;
    while (IsBlank(*p))
        ++p;
    if (mode != kModeInst && MatchWord(&p, "reboot"))
        mode |= kModeReboot;
    if (*p)
        return false;
    Switcher().mode = mode;
    return true;
}

bool StartInstallWait(HWND window)
{
    SwitcherState& s = Switcher();
    s.allowEndSession = true;
    std::string ini = WindowsDir() + "\\QEPORT\\DISK\\SETUP.INI";
    char title[256];
    GetPrivateProfileStringA("InstFlowControl", "Title", "NONE", title, sizeof title, ini.c_str());
    s.firstTitle = title;
    GetPrivateProfileStringA("SetFlowControl", "Title", "NONE", title, sizeof title, ini.c_str());
    s.secondTitle = title;
    s.trayAtStart = FindWindowA("Shell_TrayWnd", nullptr) != nullptr;
    s.timerActive = SetTimer(window, kWaitTimer, kWaitPeriodMs, nullptr) != 0;
    return s.timerActive;
}

bool OnInstallTimer(HWND window)
{
    SwitcherState& s = Switcher();
    ++s.ticks;
    if (FindWindowA("InstallShield_Win", s.firstTitle.c_str()) ||
        FindWindowA("InstallShield_Win", s.secondTitle.c_str()) ||
        (!s.trayAtStart && !FindWindowA("Shell_TrayWnd", nullptr)))
        return false;
    StopTimer(window);
    if (!s.trayAtStart)
        Sleep(3000);
    if (Ask(window, IDS_SETUP_REBOOT, IDS_PRINTER_SETUP, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK &&
        ExitWindowsEx(EWX_REBOOT, 0))
        return true;
    Ask(window, IDS_REBOOT_NOW, IDS_WARNING, MB_OK | MB_ICONEXCLAMATION);
    return true;
}

bool RebootNotice(HWND window)
{
    if (Ask(window, IDS_PORT_CHANGED, IDS_PRINTER_SETUP, MB_OK | MB_ICONEXCLAMATION) == IDOK &&
        ExitWindowsEx(EWX_REBOOT, 0))
        return true;
    Ask(window, IDS_REBOOT_NOW, IDS_WARNING, MB_OK | MB_ICONEXCLAMATION);
    return false;
}

LRESULT SwitcherWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    SwitcherState& s = Switcher();
    switch (message) {
    case WM_CREATE:
        if (s.mode & (kModeHelp | kModeUninst)) {
            if (NamedLock work(kWorkLockName, kWorkWaitMs); work.held)
                RestorePortDriver(window);
            EndProgram(window);
            return 0;
        }
        if (StartInstallWait(window))
            return 0;
        // Without its timer the install could never end with its prompt: the window is not
        // made, so the install does not run.
        EndProgram(window);
        return -1;
    case WM_DESTROY:
        EndProgram(window);
        return 0;
    case WM_QUERYENDSESSION:
        if (s.allowEndSession)
            StopTimer(window);
        return s.allowEndSession ? TRUE : FALSE;
    case WM_TIMER:
        if (wParam == kWaitTimer && OnInstallTimer(window))
            PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    SwitcherState& s = Switcher();
    s.instance = instance;
    if (!ParseCommandLine(commandLine))
        return 0;
    const char* title = (s.mode & kModeInst) ? "Port Driver Installation Messenger" : "Port Driver Restorer";
    NamedLock lock(InstanceLockName(title), 0);
    if (!lock.held || FindWindowA(kClassName, title))
        return 0;
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = SwitcherWndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    wc.lpszClassName = kClassName;
    if (!RegisterClassA(&wc))
        return 0;
    HWND window = CreateWindowExA(0, kClassName, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    bool run = window != nullptr;
    if (run && (s.mode & kModeInst)) {
        OSVERSIONINFOA v{};
        v.dwOSVersionInfoSize = sizeof v;
        run = GetVersionExA(&v) && v.dwMajorVersion == 4 && v.dwMinorVersion == 0;
        if (run) {
            std::string folder = WindowsDir() + "\\QEPORT";
            if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                run = false;
        }
        if (run) {
            NamedLock work(kWorkLockName, kWorkWaitMs);
            run = work.held && InstallPortDriver();
        }
        if (!run)
            DestroyWindow(window);
    }
    MSG msg;
    // The help and uninst modes have already ended in the window's creation: their quit
    // message is waiting.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (window && IsWindow(window))
        DestroyWindow(window);
    UnregisterClassA(kClassName, instance);
    return 0;
}

}  // namespace portrest
