// The head-shading dialogs: the port choice (10063) and the progress dialog (1).
#include "hsdialog.h"

#include <cstring>
#include <vector>

#include "apalette.h"
#include "module_state.h"
#include "win/commctrl.h"
#include "win/monitor.h"
#include "win/wow.h"

namespace hxt::ui9x {

namespace {

// The combo text of the network choice. Its item data is 1; a printer port added by FillPorts
// carries 0.
constexpr char kTcpIp[] = "[TCP/IP]";
constexpr char kTcpIpName[] = "TCP/IP";  // the texts put the brackets around it
enum : WORD {
    kPortList = 12400,
    kReceive = 12401,
    kAddress = 12402,
    kText = 12403,
    kGroup = 12404,
    kDefaults = 11048,
    kProgress = 80,
    kCancel = 96,
    kRunFtp = 32,
    kStartExchange = 16,
    kFinish = 48,
};
constexpr UINT_PTR kTimer = 1;

// Pairs of control id and help context id, ended by 0, 0, the form WinHelp takes for HELP_WM_HELP
// and HELP_CONTEXTMENU.
const DWORD kHelp[] = {kPortList, 8000, kAddress, 8001, kGroup, 8002, kText, 8002, kReceive, 6001, kDefaults, 8099, 0, 0};

HsDialogRecord* RecordOf(HWND dialog) { return reinterpret_cast<HsDialogRecord*>(GetWindowLongPtrA(dialog, DWLP_USER)); }

std::string Text(UINT id)
{
    char text[512];
    LoadStringA(Module(), id, text, sizeof text);
    return text;
}

void Warn(HWND owner, const HsDialogRecord& r, UINT id)
{
    MessageBoxA(owner, Text(id).c_str(), r.caption, MB_OK | MB_ICONWARNING);
}

// A CB_ERR selection (-1) maps to -1, which Receive treats as no choice.
LRESULT ItemData(HWND dialog, LRESULT at)
{
    return at < 0 ? -1 : SendDlgItemMessageA(dialog, kPortList, CB_GETITEMDATA, WPARAM(at), 0);
}

// The first EnumPortsA call only asks for the needed size. At most one port is added: the first
// whose name equals r.port, that can be read and is not net-attached. The TCP/IP entry is always
// added, and it is selected when no port was. defaultChoice keeps the starting selection for the
// Defaults button.
void FillPorts(HWND dialog, HsDialogRecord& r)
{
    DWORD needed = 0, returned = 0;
    EnumPortsA(nullptr, 2, nullptr, 0, &needed, &returned);
    std::vector<BYTE> buffer(needed ? needed : 1);
    bool added = false;
    if (needed && EnumPortsA(nullptr, 2, buffer.data(), needed, &needed, &returned)) {
        const auto* ports = reinterpret_cast<const PORT_INFO_2A*>(buffer.data());
        for (DWORD i = 0; i < returned; ++i) {
            const PORT_INFO_2A& p = ports[i];
            if (!p.pPortName || std::strcmp(p.pPortName, r.port) != 0 || !(p.fPortType & PORT_TYPE_READ) ||
                (p.fPortType & PORT_TYPE_NET_ATTACHED))
                continue;
            const LRESULT at = SendDlgItemMessageA(dialog, kPortList, CB_ADDSTRING, 0, LPARAM(p.pPortName));
            SendDlgItemMessageA(dialog, kPortList, CB_SETITEMDATA, WPARAM(at), 0);
            SendDlgItemMessageA(dialog, kPortList, CB_SETCURSEL, WPARAM(at), 0);
            added = true;
            break;
        }
    }
    char text[512];
    if (added)
        wsprintfA(text, Text(10505).c_str(), r.port, kTcpIpName);
    else
        wsprintfA(text, Text(10504).c_str(), kTcpIpName);
    SetDlgItemTextA(dialog, kText, text);
    const LRESULT tcp = SendDlgItemMessageA(dialog, kPortList, CB_ADDSTRING, 0, LPARAM(kTcpIp));
    SendDlgItemMessageA(dialog, kPortList, CB_SETITEMDATA, WPARAM(tcp), 1);
    if (!added)
        SendDlgItemMessageA(dialog, kPortList, CB_SETCURSEL, WPARAM(tcp), 0);
    r.defaultChoice = int(SendDlgItemMessageA(dialog, kPortList, CB_GETCURSEL, 0, 0));
    // 63 characters plus the NUL fit the 64 bytes that Receive reads into chosen.
    SendDlgItemMessageA(dialog, kAddress, EM_LIMITTEXT, 63, 0);
    EnableWindow(GetDlgItem(dialog, kAddress), ItemData(dialog, r.defaultChoice) == 1);
}

// This stores the choice in chosen and path, clears the success flag of that path and runs the
// progress dialog modally. Only a positive result (IDOK from Finish) closes the port dialog.
// Otherwise the dialog stays open for another try.
void Receive(HWND dialog, HsDialogRecord& r)
{
    const LRESULT at = SendDlgItemMessageA(dialog, kPortList, CB_GETCURSEL, 0, 0);
    const LRESULT data = ItemData(dialog, at);
    if (data == -1) {
        Warn(dialog, r, 10503);
        return;
    }
    r.chosen[0] = 0;
    if (data == 1) {
        GetDlgItemTextA(dialog, kAddress, r.chosen, 64);
        r.path = 1;
        r.ftp.success = FALSE;
    } else {
        char name[256] = {};
        // The port text is copied only when its length fits name; otherwise chosen stays empty.
        if (SendDlgItemMessageA(dialog, kPortList, CB_GETLBTEXTLEN, WPARAM(at), 0) < LRESULT(sizeof name))
            SendDlgItemMessageA(dialog, kPortList, CB_GETLBTEXT, WPARAM(at), LPARAM(name));
        std::strcpy(r.chosen, name);
        r.path = 0;
        r.spooler.success = FALSE;
    }
    // finished is reset here, so Finish runs once for each progress dialog.
    r.finished = false;
    if (DialogBoxParamA(Module(), MAKEINTRESOURCEA(1), dialog, ProgressDlgProc, LPARAM(&r)) > 0)
        EndDialog(dialog, IDOK);
}

// kFinish can be posted more than once, by the timer and by Cancel, so the finished flag lets only
// the first one act. The spooler path calls FinishHsExchange before reading success. On success
// the bar is set to 18 or 25, in the range 0..25.
void Finish(HWND dialog, HsDialogRecord& r)
{
    if (r.finished)
        return;
    r.finished = true;
    bool ok;
    int position;
    if (r.path == 0) {
        FinishHsExchange(r.spooler);
        ok = r.spooler.success != FALSE;
        position = 18;
    } else {
        ok = r.ftp.success != FALSE;
        position = 25;
    }
    if (ok)
        SendDlgItemMessageA(dialog, kProgress, PBM_SETPOS, WPARAM(position), 0);
    // The text goes into the driver's own message buffer of 64 characters, so the driver sees the
    // final message.
    LoadStringA(Module(), ok ? 10501 : 10503, r.message, 64);
    MessageBoxA(dialog, r.message, r.caption, ok ? MB_OK : MB_OK | MB_ICONWARNING);
    EndDialog(dialog, ok ? IDOK : 0);
}

// The timer id is cleared even when none was set, so a later call does nothing.
void StopTimer(HWND dialog, HsDialogRecord& r)
{
    if (r.spooler.timer)
        KillTimer(dialog, r.spooler.timer);
    r.spooler.timer = 0;
}

// For WM_HELP the help is for the control asked about; for WM_CONTEXTMENU it is for the window in
// wParam. The record may be null, and then no help file is passed.
INT_PTR Help(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    HsDialogRecord* r = RecordOf(dialog);
    const char* file = r ? r->helpFile : nullptr;
    const auto pairs = reinterpret_cast<ULONG_PTR>(kHelp);
    if (message == WM_HELP)
        WinHelpA(reinterpret_cast<HWND>(reinterpret_cast<HELPINFO*>(lParam)->hItemHandle), file, HELP_WM_HELP, pairs);
    else
        WinHelpA(reinterpret_cast<HWND>(wParam), file, HELP_CONTEXTMENU, pairs);
    return TRUE;
}

}  // namespace

}  // namespace hxt::ui9x

using namespace hxt::ui9x;

extern "C" {

// The four texts are read from 16:16 far pointers with module 0. The record lives on this stack
// while both modal dialogs run. The result is only ever IDOK or IDCANCEL.
INT_PTR CallHSDialog(WORD owner16, HSCALLPARAMS* params)
{
    if (!params)
        return IDCANCEL;
    HsDialogRecord r;
    LoadTextOrFar(0, params->printerName, r.printer, sizeof r.printer);
    LoadTextOrFar(0, params->portName, r.port, sizeof r.port);
    LoadTextOrFar(0, params->caption, r.caption, sizeof r.caption);
    LoadTextOrFar(0, params->helpFile, r.helpFile, sizeof r.helpFile);
    r.message = params->message;
    r.message[0] = 0;
    r.keepRows = params->keepRows != 0;
    HWND owner = static_cast<HWND>(WOWHandle32(owner16, WOW_TYPE_HWND));
    const INT_PTR result = DialogBoxParamA(Module(), MAKEINTRESOURCEA(10063), owner, HeadShadingDlgProc, LPARAM(&r));
    return result == IDOK ? IDOK : IDCANCEL;
}

INT_PTR HeadShadingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // The record pointer is stored first. Messages before WM_INITDIALOG find none and return
        // FALSE.
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        FillPorts(dialog, *reinterpret_cast<HsDialogRecord*>(lParam));
        return TRUE;
    }
    if (message == WM_HELP || message == WM_CONTEXTMENU)
        return Help(dialog, message, wParam, lParam);
    HsDialogRecord* r = RecordOf(dialog);
    if (!r || message != WM_COMMAND)
        return FALSE;
    const WORD id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kPortList && code == CBN_SELCHANGE) {
        const LRESULT at = SendDlgItemMessageA(dialog, kPortList, CB_GETCURSEL, 0, 0);
        EnableWindow(GetDlgItem(dialog, kAddress), ItemData(dialog, at) == 1);
    } else if (id == kDefaults) {
        // This restores the starting selection. The address is cleared only when that choice is
        // not TCP/IP.
        SendDlgItemMessageA(dialog, kPortList, CB_SETCURSEL, WPARAM(r->defaultChoice), 0);
        const bool tcp = ItemData(dialog, r->defaultChoice) == 1;
        if (!tcp)
            SetDlgItemTextA(dialog, kAddress, "");
        EnableWindow(GetDlgItem(dialog, kAddress), tcp);
    } else if (id == kReceive) {
        Receive(dialog, *r);
    } else if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
    } else {
        return FALSE;
    }
    return TRUE;
}

INT_PTR ProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The start is posted as a command so the work begins once the dialog is shown. The return is
    // FALSE because focus is set here by hand.
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        auto* r = reinterpret_cast<HsDialogRecord*>(lParam);
        // The bar runs 0..25 in steps of 5.
        SendDlgItemMessageA(dialog, kProgress, PBM_SETRANGE, 0, MAKELPARAM(0, 25));
        SendDlgItemMessageA(dialog, kProgress, PBM_SETSTEP, 5, 0);
        if (r->path == 1) {
            EnableWindow(GetDlgItem(dialog, kCancel), FALSE);
            PostMessageA(dialog, WM_COMMAND, kRunFtp, 0);
        } else {
            SetFocus(GetDlgItem(dialog, kCancel));
            PostMessageA(dialog, WM_COMMAND, kStartExchange, 0);
        }
        return FALSE;
    }
    HsDialogRecord* r = RecordOf(dialog);
    if (!r)
        return FALSE;
    // Each timer tick advances the bar and runs one exchange step. The timer stops and Finish is
    // posted when the step reports no more work or the exchange has succeeded.
    if (message == WM_TIMER && wParam == kTimer) {
        SendDlgItemMessageA(dialog, kProgress, PBM_STEPIT, 0, 0);
        const bool more = HsExchangeStep(r->spooler);
        if (!more || r->spooler.success) {
            StopTimer(dialog, *r);
            PostMessageA(dialog, WM_COMMAND, kFinish, 0);
        }
        SetFocus(GetDlgItem(dialog, kCancel));
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    switch (LOWORD(wParam)) {
    case kRunFtp:
        // The FTP path is not offered over this module yet: it ends as not received.
        r->ftp.success = FALSE;
        PostMessageA(dialog, WM_COMMAND, kFinish, 0);
        return TRUE;
    case kStartExchange:
        // The block counter and retries are set before the first tick. A failed start or a failed
        // SetTimer goes straight to Finish, and the latter is marked as failed.
        if (StartHsExchange(r->spooler, r->printer, r->chosen, r->keepRows)) {
            r->spooler.nextBlock = 1;
            r->spooler.retries = 0;
            r->spooler.timer = SetTimer(dialog, kTimer, 1, nullptr);
            if (r->spooler.timer)
                return TRUE;
            r->spooler.success = FALSE;
        }
        PostMessageA(dialog, WM_COMMAND, kFinish, 0);
        return TRUE;
    // Cancel stops the timer and marks the exchange failed before Finish runs.
    case kCancel:
        StopTimer(dialog, *r);
        r->spooler.success = FALSE;
        PostMessageA(dialog, WM_COMMAND, kFinish, 0);
        return TRUE;
    case kFinish:
        Finish(dialog, *r);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // extern "C"
