// The head-shading dialogs and the fetch over FTP.
#include "headshadingpage.h"

#include "dialog_helpers.h"
#include "printerstore.h"
#include "utilitypage.h"
#include "win/commctrl.h"
#include "win/spool.h"

namespace {

// Control ids of the head-shading dialog, as used by its command switch and help table.
constexpr int ID_PORT = 20100, ID_ADDRESS = 20101, ID_RECEIVE = 20102, ID_NOTE = 20103, ID_GROUP = 20105,
              ID_RESTORE = 1002;
// ID_PROGRESS is the progress bar of the progress dialog; CMD_FETCH and CMD_DONE are command ids
// that the progress dialog posts to itself, first to run the fetch and then to finish.
constexpr int ID_PROGRESS = 20106, CMD_FETCH = 20108, CMD_DONE = 20109;
// Upper end of the progress bar's range. With the step of 5 set at init that is five steps, and a
// successful fetch moves the bar straight to this end.
constexpr int kProgressEnd = 25;

// (control, help topic) pairs ended by two zeros, handed to DialogHelp on WM_HELP and
// WM_CONTEXTMENU.
const DWORD kHeadShadingHelp[] = {ID_PORT, 8000, ID_ADDRESS, 8001, ID_GROUP, 8002, ID_NOTE, 8002,
                                  ID_RECEIVE, 6001, ID_RESTORE, 8099, 0, 0};

// Gives the UISTATE stored in the dialog's user data at WM_INITDIALOG, or null when none was
// stored or ValidUiState rejects it, so messages that arrive before init are ignored.
UISTATE* StateOf(HWND dialog)
{
    auto* s = reinterpret_cast<UISTATE*>(GetWindowLongPtrW(dialog, DWLP_USER));
    return s && ValidUiState(s) ? s : nullptr;
}

// A REG_SZ value as ANSI text; false when it is missing, empty or not text.
bool ReadText(HANDLE printer, LPCWSTR name, std::string& out)
{
    WCHAR text[128] = {};
    DWORD type = 0, needed = 0;
    // The size passed is the buffer less one WCHAR: 256 bytes minus 2 leaves 127 characters, so
    // even a full value keeps the zeroed last WCHAR as its terminator.
    if (GetPrinterDataW(printer, const_cast<LPWSTR>(name), &type, reinterpret_cast<LPBYTE>(text), sizeof text - 2,
                        &needed) != ERROR_SUCCESS ||
        type != REG_SZ || !text[0])
        return false;
    char ansi[256] = {};
    // A conversion that yields nothing, or an empty string, counts as missing and leaves out
    // unchanged.
    if (hxt::ui::UnicodeToAnsi(ansi, sizeof ansi, text) <= 0 || !ansi[0]) return false;
    out = ansi;
    return true;
}

}  // namespace

// Starts from the HeadShadingFtpSettings defaults and overwrites a field only when its value reads
// back. The time-out must be a REG_DWORD of exactly four bytes and nonzero, so a stored zero keeps
// the default.
HeadShadingFtpSettings ReadHeadShadingFtpSettings(HANDLE printer)
{
    HeadShadingFtpSettings s;
    ReadText(printer, kHsFtpUserValue, s.user);
    ReadText(printer, kHsFtpPasswordValue, s.password);
    DWORD type = 0, needed = 0, timeout = 0;
    if (GetPrinterDataW(printer, const_cast<LPWSTR>(kHsFtpTimeoutValue), &type, reinterpret_cast<LPBYTE>(&timeout),
                        sizeof timeout, &needed) == ERROR_SUCCESS &&
        type == REG_DWORD && needed == sizeof timeout && timeout)
        s.timeoutMs = timeout;
    return s;
}

void FetchHeadShadingByFtp(UISTATE* state)
{
    // Cleared first, so every early return below reports failure to the progress dialog.
    state->hsSuccess = 0;
    char host[128] = {};
    // The host typed in the dialog (at most 63 characters) goes to the fetch as ANSI text.
    hxt::ui::UnicodeToAnsi(host, sizeof host, state->hsHost);
    std::vector<BYTE> reply, record;
    HeadShadingFtpSettings settings = ReadHeadShadingFtpSettings(state->printer);
    const HeadShadingFetch got = FetchHeadShadingFile(host, settings, reply);
    // The settings' copy of the password is overwritten with zeros as soon as the fetch has used
    // it, whatever the fetch's outcome.
    std::fill(settings.password.begin(), settings.password.end(), '\0');
    // Success needs a received file and a record built from the reply; hsSuccess becomes 1 only
    // when writing that record to the printer's data also succeeds.
    if (got != HeadShadingFetch::Received || !HeadShadingRecordFromReply(reply.data(), reply.size(), false, record))
        return;
    if (WriteDataPair(state->printer, PDI_HEADSHADINGDATA, record.data(), DWORD(record.size()))) state->hsSuccess = 1;
}

extern "C" {

INT_PTR HeadShadingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* s = reinterpret_cast<UISTATE*>(lParam);
        if (!s || !ValidUiState(s)) return FALSE;
        // Stored before anything else so that StateOf finds the state on every later message.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        // The port list has a single entry, whose item data 1 is what enables the address box on a
        // selection change.
        const LRESULT at = SendDlgItemMessageW(dialog, ID_PORT, CB_ADDSTRING, 0, LPARAM(u"[TCP/IP]"));
        SendDlgItemMessageW(dialog, ID_PORT, CB_SETITEMDATA, WPARAM(at), 1);
        SendDlgItemMessageW(dialog, ID_PORT, CB_SETCURSEL, WPARAM(at), 0);
        // 63 characters keep the address within the 64 WCHARs later read into hsHost.
        SendDlgItemMessageW(dialog, ID_ADDRESS, EM_LIMITTEXT, 63, 0);
        EnableWindow(GetDlgItem(dialog, ID_ADDRESS), TRUE);
        WCHAR note[256] = {};
        LoadStringW(hxt::ui::HelperModule(), 20104, note, 256);
        SetDlgItemTextW(dialog, ID_NOTE, note);
        return TRUE;
    }
    UISTATE* s = StateOf(dialog);
    if (!s) return FALSE;
    if (message == WM_HELP || message == WM_CONTEXTMENU)
        return hxt::ui::DialogHelp(message, wParam, lParam, s->helpFile, kHeadShadingHelp);
    if (message != WM_COMMAND) return FALSE;
    // The selected entry's item data is read once for every command; it is -1 when nothing is
    // selected.
    const LRESULT at = SendDlgItemMessageW(dialog, ID_PORT, CB_GETCURSEL, 0, 0);
    const LRESULT data = at == CB_ERR ? -1 : SendDlgItemMessageW(dialog, ID_PORT, CB_GETITEMDATA, WPARAM(at), 0);
    switch (LOWORD(wParam)) {
    case ID_PORT:
        if (HIWORD(wParam) == CBN_SELCHANGE && data != -1)
            EnableWindow(GetDlgItem(dialog, ID_ADDRESS), data == 1 ? TRUE : FALSE);
        return TRUE;
    case ID_RECEIVE:
        // Without a selected port, the receive button does nothing.
        if (data == -1) return TRUE;
        GetDlgItemTextW(dialog, ID_ADDRESS, s->hsHost, 64);
        s->hsNetwork = 1;
        s->hsSuccess = 0;
        // The progress dialog is modal and ends with IDOK only when the data was stored. In that
        // case this dialog closes with IDOK too; otherwise it stays open for another try.
        if (DialogBoxParamW(hxt::ui::HelperModule(), MAKEINTRESOURCEW(kProgressDialog), dialog, ProgressDlgProc,
                            LPARAM(s)))
            EndDialog(dialog, IDOK);
        return TRUE;
    case ID_RESTORE: return TRUE;
    case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
    default: return FALSE;
    }
}

INT_PTR ProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* s = reinterpret_cast<UISTATE*>(lParam);
        if (!s || !ValidUiState(s)) {
            EndDialog(dialog, 0);
            return FALSE;
        }
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        // Range 0 to kProgressEnd, with a step of 5.
        SendDlgItemMessageW(dialog, ID_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, kProgressEnd));
        SendDlgItemMessageW(dialog, ID_PROGRESS, PBM_SETSTEP, 5, 0);
        // hsCancel holds the cancel button, disabled for the whole fetch, and is reset to null
        // when the dialog ends.
        s->hsCancel = GetDlgItem(dialog, IDCANCEL);
        EnableWindow(s->hsCancel, FALSE);
        // Posting the fetch instead of running it here lets WM_INITDIALOG return and the dialog
        // show before the blocking fetch starts; ShowWindow makes the dialog visible at once.
        PostMessageW(dialog, WM_COMMAND, CMD_FETCH, 0);
        ShowWindow(dialog, SW_SHOW);
        return TRUE;
    }
    UISTATE* s = StateOf(dialog);
    if (!s || message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
    case CMD_FETCH:
        // Paints pending updates now, because FetchHeadShadingByFtp blocks the message loop until
        // it returns.
        UpdateWindow(dialog);
        FetchHeadShadingByFtp(s);
        // The outcome is handled in a second posted command, after the fetch has returned.
        PostMessageW(dialog, WM_COMMAND, CMD_DONE, 0);
        return TRUE;
    case CMD_DONE: {
        INT_PTR result = 0;
        // Success fills the bar, shows message 14101 and ends with IDOK. Failure shows warning
        // 14103 and ends with 0, which leaves the head-shading dialog open.
        if (s->hsSuccess) {
            SendDlgItemMessageW(dialog, ID_PROGRESS, PBM_SETPOS, kProgressEnd, 0);
            hxt::ui::ShowMessage(dialog, 14101, nullptr, MB_OK, s->driverName);
            result = IDOK;
        } else {
            hxt::ui::ShowMessage(dialog, 14103, nullptr, MB_ICONWARNING, s->driverName);
        }
        s->hsCancel = nullptr;
        EndDialog(dialog, result);
        return TRUE;
    }
    default: return FALSE;
    }
}

}  // extern "C"
