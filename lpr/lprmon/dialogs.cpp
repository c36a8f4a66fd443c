// The Add, Configure and About dialogs, the F1 hook and the check whether a port name is
// already taken.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lprmon.h"
#include "names.h"
#include "win/gdi.h"
#include "win/module.h"
#include "win/user.h"
#include "win/wingdi.h"
#include "win/winhook.h"

namespace lprmon {
namespace {

constexpr int kAddDialog = 200, kConfigureDialog = 201, kAboutDialog = 202;
constexpr int kHostEdit = 211, kQueueEdit = 213, kAboutButton = 214, kByteCountBox = 222;
constexpr char kHelpFile[] = "PRINTMAN.HLP";
constexpr ULONG_PTR kHelpContext = 2200;

// One hook per thread, since the hook watches only the installing thread's messages; the null
// check in InstallHook keeps a second install on the same thread from stacking another hook.
thread_local HHOOK t_hook = nullptr;

UINT HelpMessage()
{
    // Registered on the first call only; the hook posts this id and the dialog procs compare
    // against it, so both must get the same value.
    static const UINT message = RegisterWindowMessageA("Print Manager Help Message");
    return message;
}

LRESULT F1Hook(int code, WPARAM wParam, LPARAM lParam)
{
    // Negative codes go straight to the next hook without being examined, as the message-filter
    // hook contract requires.
    if (code < 0)
        return CallNextHookEx(t_hook, code, wParam, lParam);
    const MSG* m = reinterpret_cast<const MSG*>(lParam);
    // Only an F1 key-down seen inside a dialog box's modal loop is taken; returning 0 lets every
    // other message go on to normal processing.
    if (code != MSGF_DIALOGBOX || !m || m->message != WM_KEYDOWN || m->wParam != VK_F1)
        return 0;
    // F1 usually arrives at a focused edit or button, so the loop climbs parents until it reaches
    // a window without WS_CHILD, which is the dialog. The dialog then gets the help message, with
    // the original control passed as wParam.
    HWND top = m->hwnd;
    while (top && (GetWindowLongPtrW(top, GWL_STYLE) & WS_CHILD))
        top = GetParent(top);
    PostMessageA(top, HelpMessage(), WPARAM(m->hwnd), 0);
    // Returning 1 swallows the key so the control never sees F1.
    return 1;
}

void InstallHook()
{
    // Makes sure the message id exists before any F1 can be posted.
    HelpMessage();
    if (!t_hook)
        t_hook = SetWindowsHookExA(WH_MSGFILTER, F1Hook, M().instance, GetCurrentThreadId());
}

void RemoveHook()
{
    // The handle is cleared even when no hook was set, so the next dialog on this thread installs
    // a fresh one.
    if (t_hook)
        UnhookWindowsHookEx(t_hook);
    t_hook = nullptr;
}

INT_PTR TransparentStatic(WPARAM wParam)
{
    // Answers WM_CTLCOLORSTATIC: text draws without a background fill, and the null brush leaves
    // the dialog's own background showing.
    SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
    return INT_PTR(GetStockObject(NULL_BRUSH));
}

std::string ItemText(HWND dialog, int id)
{
    // At most 79 characters are read; the buffer is zeroed, so it still ends in NUL if the read
    // fails.
    char text[80] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

INT_PTR AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

INT_PTR AddProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetForegroundWindow(dialog);
        // lParam is the LprPortRecord** slot from RunAddPortDialog, kept so the OK handler can
        // fill it.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        SendDlgItemMessageA(dialog, kHostEdit, EM_LIMITTEXT, 63, 0);
        SendDlgItemMessageA(dialog, kQueueEdit, EM_LIMITTEXT, 31, 0);
        SetDlgItemTextA(dialog, kQueueEdit, "lp");
        InstallHook();
        return TRUE;
    case WM_CTLCOLORSTATIC:
        return TransparentStatic(wParam);
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            std::string host = ItemText(dialog, kHostEdit), queue = ItemText(dialog, kQueueEdit);
            if (host.empty() || (!IsDottedQuad(host) && !IsHostName(host))) {
                // On a bad field the dialog stays open, with focus back on that field.
                ShowError(dialog, 312);
                SetFocus(GetDlgItem(dialog, kHostEdit));
                return TRUE;
            }
            if (!IsQueueName(queue)) {
                ShowError(dialog, 313);
                SetFocus(GetDlgItem(dialog, kQueueEdit));
                return TRUE;
            }
            auto* r = new (std::nothrow) LprPortRecord;
            // If allocation fails the dialog stays open and the caller's slot stays null.
            if (!r)
                return TRUE;
            r->queue = queue;
            r->host = host;
            *reinterpret_cast<LprPortRecord**>(GetWindowLongPtrW(dialog, DWLP_USER)) = r;
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        case kAboutButton:
            DialogBoxParamA(M().instance, MAKEINTRESOURCEA(kAboutDialog), dialog, AboutProc, 0);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        RemoveHook();
        WinHelpA(dialog, kHelpFile, HELP_QUIT, 0);
        return FALSE;
    }
    if (message == HelpMessage()) {
        WinHelpA(dialog, kHelpFile, HELP_CONTEXT, kHelpContext);
        return TRUE;
    }
    return FALSE;
}

INT_PTR ConfigureProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetForegroundWindow(dialog);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        // Any nonzero mode checks the box.
        CheckDlgButton(dialog, kByteCountBox, *reinterpret_cast<DWORD*>(lParam) ? BST_CHECKED : BST_UNCHECKED);
        InstallHook();
        return TRUE;
    case WM_CTLCOLORSTATIC:
        return TransparentStatic(wParam);
    case WM_COMMAND:
        // The value goes back through the pointer only on OK; Cancel leaves the caller's value
        // untouched.
        if (LOWORD(wParam) == IDOK) {
            *reinterpret_cast<DWORD*>(GetWindowLongPtrW(dialog, DWLP_USER)) =
                IsDlgButtonChecked(dialog, kByteCountBox) == BST_CHECKED ? 1 : 0;
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        RemoveHook();
        return FALSE;
    }
    return FALSE;
}

}  // namespace

INT_PTR RunAddPortDialog(HWND owner, LprPortRecord** out)
{
    *out = nullptr;
    return DialogBoxParamA(M().instance, MAKEINTRESOURCEA(kAddDialog), owner, AddProc, LPARAM(out));
}

INT_PTR RunConfigureDialog(HWND owner, DWORD* transferMode)
{
    return DialogBoxParamA(M().instance, MAKEINTRESOURCEA(kConfigureDialog), owner, ConfigureProc,
                           LPARAM(transferMode));
}

// Checks whether `port` is already a name on `server`, ignoring case. EnumPortsA is loaded on the
// first call and kept in M(). If loading fails, the function returns FALSE with the load error in
// *error, and AddPort tells this apart by M().enumPorts still being null.
BOOL PortInUse(LPSTR server, const char* port, DWORD* error)
{
    if (!M().enumPorts) {
        HMODULE lister = LoadLibraryA("SPOOLSS.DLL");
        auto enumPorts = lister ? hxt::module::ProcAs<decltype(M().enumPorts)>(GetProcAddress(lister, "EnumPortsA"))
                                : nullptr;
        if (!enumPorts) {
            *error = GetLastError();
            if (lister)
                FreeLibrary(lister);
            return FALSE;
        }
        M().lister = lister;
        M().enumPorts = enumPorts;
    }
    DWORD needed = 0, count = 0;
    // The sizing call asks with no buffer; succeeding there means no bytes were needed.
    if (M().enumPorts(server, 1, nullptr, 0, &needed, &count))
        return FALSE;
    // Any failure other than a short buffer is reported as taken, so the port is not added.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return TRUE;
    if (needed == 0)
        return FALSE;  // no ports at all
    EnterCriticalSection(&M().lock);
    std::vector<BYTE> buffer(needed);
    BOOL taken = TRUE;
    // If the list grew between the two calls, this call fails and taken stays TRUE.
    if (M().enumPorts(server, 1, buffer.data(), needed, &needed, &count)) {
        taken = FALSE;
        std::string wanted = port;
        // Both names are upper-cased with the ANSI conversion, so "Host@lp" and "HOST@LP" match.
        CharUpperBuffA(wanted.data(), DWORD(wanted.size()));
        for (DWORD i = 0; i < count && !taken; ++i) {
            std::string name = reinterpret_cast<const PORT_INFO_1A*>(buffer.data())[i].pName;
            CharUpperBuffA(name.data(), DWORD(name.size()));
            taken = name == wanted;
        }
    }
    LeaveCriticalSection(&M().lock);
    return taken;
}

}  // namespace lprmon
