// The utility page and its power-save, cutter and nozzle alignment dialogs.
#include "utilitypage.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "dialog_helpers.h"
#include "headshadingpage.h"
#include "win/commctrl.h"
#include "win/wingdi.h"

namespace hxt::ui {

// Shared by every dialog in this file. On WM_HELP it shows help for the control in HELPINFO; on
// WM_CONTEXTMENU it shows help for the window in wParam. pairs alternates control ids and help
// contexts and ends with 0, 0. TRUE tells the dialog manager the message was handled.
INT_PTR DialogHelp(UINT message, WPARAM wParam, LPARAM lParam, LPCWSTR helpFile, const DWORD* pairs)
{
    if (message == WM_HELP)
        WinHelpW(static_cast<HWND>(reinterpret_cast<HELPINFO*>(lParam)->hItemHandle), helpFile, HELP_WM_HELP,
                 ULONG_PTR(pairs));
    else
        WinHelpW(reinterpret_cast<HWND>(wParam), helpFile, HELP_CONTEXTMENU, ULONG_PTR(pairs));
    return TRUE;
}

}  // namespace hxt::ui

namespace {

using hxt::ui::HelperModule;

constexpr DWORD kNoHelp = DWORD(-1);
constexpr int ID_RESTORE = 1002;

enum class Action { Send, PowerSave, Nozzle, Cutter, HeadShading };

// Index i of kButtons describes the same button as index i of UISTATE::utilityButtons. id is the
// control, normal and pressed are bitmap resources, and row is what a Send action transmits.
struct UtilityButton {
    int id;
    WORD normal, pressed;
    Action action;
    const PJLCOMMAND* row;
    bool extended;  // shown and sent in extended mode only
};

// The order here must match the UTILITYBUTTON array in UISTATE, since both are walked by index.
const UtilityButton kButtons[kUtilityButtons] = {
    {10200, 1100, 1101, Action::Send, &kCleaningRow, false},
    {10210, 1120, 1121, Action::Send, &kRecycleSuctionRow, true},
    {10201, 1102, 1103, Action::Send, &kNozzleCheckRow, false},
    {10202, 1104, 1105, Action::Send, &kNozzleAlignPrintRow, false},
    {10203, 1106, 1107, Action::Send, &kSettingsPrintRow, false},
    {10206, 1108, 1109, Action::Send, &kReadyModeRow, true},
    {10204, 1110, 1111, Action::Send, &kPowerSaveModeRow, false},
    {10205, 1112, 1113, Action::PowerSave, &kPowerSaveDelayRow, false},
    {10207, 1114, 1115, Action::Nozzle, nullptr, false},
    {10208, 1116, 1117, Action::Cutter, nullptr, false},
    {10209, 1118, 1119, Action::HeadShading, nullptr, false},
};
// Captions that are shown or hidden together with the extended buttons.
constexpr int kExtendedCaptions[] = {10220, 10221};

const DWORD kUtilityHelp[] = {10200, 1310, 10201, 1320, 10202, 1321, 10203, 1322, 10204, 1330, 10205, 1331,
                              10207, 1340, 10208, 1341, 10209, 1342, 20044, 1300, 20045, 1301, 20046, 1302,
                              20047, 1303, 1004, kNoHelp, 1005, kNoHelp, 1006, kNoHelp, 0, 0};

// Returns null before WM_INITDIALOG has stored the state, or when the stored record fails its
// self-pointer check.
UISTATE* PageState(HWND page)
{
    auto* s = reinterpret_cast<UISTATE*>(GetWindowLongPtrW(page, DWLP_USER));
    return s && ValidUiState(s) ? s : nullptr;
}

// Unlike PageState, this does no check: the value is whatever the dialog's WM_INITDIALOG stored.
template <typename T>
T* Param(HWND dialog)
{
    return reinterpret_cast<T*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

void StartButtons(HWND page, UISTATE* s)
{
    for (int i = 0; i < kUtilityButtons; ++i) {
        UTILITYBUTTON& b = s->utilityButtons[i];
        b = UTILITYBUTTON{};
        HBITMAP normal = LoadBitmapW(HelperModule(), MAKEINTRESOURCEW(kButtons[i].normal));
        HBITMAP pressed = LoadBitmapW(HelperModule(), MAKEINTRESOURCEW(kButtons[i].pressed));
        // A button gets pictures only when both bitmaps load. Otherwise it keeps its own image and
        // its record stays zeroed, which EndButtons and ShowPressed read as "no pictures".
        if (!normal || !pressed) {
            if (normal) DeleteObject(normal);
            if (pressed) DeleteObject(pressed);
            continue;
        }
        b.normal = normal;
        b.pressed = pressed;
        // BM_SETIMAGE returns the image that was in place before, which is kept so that EndButtons
        // can put it back.
        b.previous = reinterpret_cast<HANDLE>(
            SendDlgItemMessageW(page, kButtons[i].id, BM_SETIMAGE, IMAGE_BITMAP, LPARAM(normal)));
    }
    // Extended buttons and their captions are hidden and disabled unless extendedMode is set.
    // RunButton checks the mode again before acting.
    const BOOL on = s->extendedMode ? TRUE : FALSE;
    for (const UtilityButton& b : kButtons)
        if (b.extended) {
            EnableWindow(GetDlgItem(page, b.id), on);
            ShowWindow(GetDlgItem(page, b.id), on ? SW_SHOW : SW_HIDE);
        }
    for (int id : kExtendedCaptions) {
        EnableWindow(GetDlgItem(page, id), on);
        ShowWindow(GetDlgItem(page, id), on ? SW_SHOW : SW_HIDE);
    }
}

// Every button gets back the image it had; both bitmaps are deleted.
void EndButtons(HWND page, UISTATE* s)
{
    for (int i = 0; i < kUtilityButtons; ++i) {
        UTILITYBUTTON& b = s->utilityButtons[i];
        if (!b.normal) continue;
        SendDlgItemMessageW(page, kButtons[i].id, BM_SETIMAGE, IMAGE_BITMAP, LPARAM(b.previous));
        DeleteObject(b.normal);
        DeleteObject(b.pressed);
        // Zeroing the record makes a second call, on WM_DESTROY after WM_CLOSE, skip this button.
        b = UTILITYBUTTON{};
    }
}

// Runs on WM_CTLCOLORBTN. It reads BST_PUSHED and swaps the bitmap only when that state differs
// from the one last shown.
void ShowPressed(UISTATE* s, HWND control)
{
    const int id = GetDlgCtrlID(control);
    for (int i = 0; i < kUtilityButtons; ++i) {
        UTILITYBUTTON& b = s->utilityButtons[i];
        if (kButtons[i].id != id || !b.normal) continue;
        const DWORD pushed = DWORD(SendMessageW(control, BM_GETSTATE, 0, 0)) & BST_PUSHED;
        if (pushed != b.pressedState) {
            b.pressedState = pushed;
            SendMessageW(control, BM_SETIMAGE, IMAGE_BITMAP, LPARAM(pushed ? b.pressed : b.normal));
        }
    }
}

// Sends a row; a failure is told to the user.
void Send(HWND page, UISTATE* s, const PJLCOMMAND* row)
{
    if (!SendUtilityCommand(page, s, row))
        hxt::ui::ShowMessage(page, 14110, nullptr, MB_OK | MB_ICONWARNING, s->driverName);
}

// Runs dialog id on the rows; on IDOK sends send.
void EditAndSend(HWND page, UISTATE* s, int id, DLGPROC proc, PJLCOMMAND* rows, DWORD unit, const PJLCOMMAND* send)
{
    // The driver name is the caption of warnings; unit decides the cutter dialog's first radio
    // button.
    UTILITYDLGPARAM p{s->driverName, s->helpFile, rows, unit};
    if (DialogBoxParamW(HelperModule(), MAKEINTRESOURCEW(id), page, proc, LPARAM(&p)) == IDOK) Send(page, s, send);
}

void RunButton(HWND page, UISTATE* s, const UtilityButton& b)
{
    if (b.extended && !s->extendedMode) return;
    switch (b.action) {
    case Action::Send: Send(page, s, b.row); break;
    case Action::PowerSave: {
        // The dialog edits a local copy, so kPowerSaveDelayRow keeps its value. Picking 15 minutes
        // sends "@PJL DEFAULT POWERSAVE=15\r\n" inside the exit sequences.
        PJLCOMMAND copy = *b.row;
        EditAndSend(page, s, kPowerSaveDialog, SetoffDlgProc, &copy, 0, &copy);
        break;
    }
    case Action::Nozzle:
    case Action::Cutter: {
        const bool nozzle = b.action == Action::Nozzle;
        // header points into list.rows, which must stay unresized until the send has finished.
        // Unit 2 starts the cutter dialog in millimetres, because StartCutter checks inches only
        // for 1.
        PjlList list = CopyPjlList(nozzle ? kNozzleList : kCutterList);
        PJLCOMMAND header = list.header();
        EditAndSend(page, s, nozzle ? kNozzleDialog : kCutterDialog, nozzle ? RegisterDlgProc : CutterDlgProc,
                    list.rows.data(), 2, &header);
        break;
    }
    case Action::HeadShading:
        // The head-shading dialog gets the state itself, and its result is not used.
        DialogBoxParamW(HelperModule(), MAKEINTRESOURCEW(kHeadShadingDialog), page, HeadShadingDlgProc, LPARAM(s));
        break;
    }
}

// ---- power-save delay (60)

struct Delay {
    LONG minutes;
    UINT text;
};
// Each entry's minutes become the item data of its combo-box line, which is read back when the
// delay is sent.
constexpr Delay kDelays[] = {{0, 14000}, {5, 14001}, {10, 14002}, {15, 14003}, {30, 14004}, {60, 14005}};
constexpr int ID_DELAY = 20000, ID_SEND_DELAY = 20001;
const DWORD kSetoffHelp[] = {ID_DELAY, 6100, ID_SEND_DELAY, 6000, ID_RESTORE, 6199, 1004, kNoHelp, 0, 0};

// Selects the entry whose minutes equal the row's default, falling back to the first entry. The
// row's value 0 picks entry 0.
void SelectDefaultDelay(HWND dialog)
{
    int pick = 0;
    for (int i = 0; i < int(std::size(kDelays)); ++i)
        if (kDelays[i].minutes == LONG(kPowerSaveDelayRow.value)) {
            pick = i;
            break;
        }
    SendDlgItemMessageW(dialog, ID_DELAY, CB_SETCURSEL, WPARAM(pick), 0);
}

// ---- cutter positions (61)

constexpr int kCutMin = -20, kCutMax = 20;
struct CutterBar {
    int bar, value, unit;
};
// Row 0 of the cutter list is shown on bar 20003 and row 1 on bar 20002.
constexpr CutterBar kCutterBars[kCutterRows] = {{20003, 20005, 20049}, {20002, 20004, 20048}};
constexpr int ID_MM = 10050, ID_INCH = 10051, ID_SEND_CUT = 20006;
const DWORD kCutterHelp[] = {20003, 6301, 20005, 6301, 20049, 6301, 20002, 6300, 20004, 6300, 20048, 6300,
                             ID_MM, 3012, ID_INCH, 3012, ID_SEND_CUT, 6000, ID_RESTORE, 6399, 0, 0};

bool InchUnit(HWND dialog) { return IsDlgButtonChecked(dialog, ID_INCH) == BST_CHECKED; }

// One scroll step is shown as pos*5 with one decimal. Read as tenths of a millimetre, that makes a
// step 0.5 mm.
void ShowCutter(HWND dialog, int row)
{
    const CutterBar& b = kCutterBars[row];
    const LONG pos = GetScrollPos(GetDlgItem(dialog, b.bar), SB_CTL);
    WCHAR text[32] = {};
    if (InchUnit(dialog)) {
        const LONG scaled = pos * 500;
        // pos*500/254 is the same length in hundredths of an inch, rounded half away from zero.
        // For pos 3: 1500 plus 127 is 1627, and 1627/254 gives 6, shown as 0.06. Negative values
        // mirror this.
        const LONG hundredths = scaled >= 0 ? (scaled + 127) / 254 : -((-scaled + 127) / 254);
        hxt::ui::FormatFixedPoint(text, 32, hundredths, 2);
    } else {
        hxt::ui::FormatFixedPoint(text, 32, pos * 5, 1);
    }
    SetDlgItemTextW(dialog, b.value, text);
    WCHAR unit[32] = {};
    // The unit strings' ids are the radio ids minus 1850: 8200 for mm and 8201 for inch.
    LoadStringW(HelperModule(), InchUnit(dialog) ? ID_INCH - 1850 : ID_MM - 1850, unit, 32);
    SetDlgItemTextW(dialog, b.unit, unit);
}

void SetCutter(HWND dialog, int row, LONG pos)
{
    // Every change goes through here, so a position never leaves -20..20; for example, 19 plus a
    // page step of 2 becomes 20.
    SetScrollPos(GetDlgItem(dialog, kCutterBars[row].bar), SB_CTL, std::clamp<LONG>(pos, kCutMin, kCutMax), TRUE);
    ShowCutter(dialog, row);
}

void StartCutter(HWND dialog, const PJLCOMMAND* rows, DWORD unit)
{
    CheckRadioButton(dialog, ID_MM, ID_INCH, unit == 1 ? ID_INCH : ID_MM);
    for (int r = 0; r < kCutterRows; ++r) {
        // The range is set without a redraw, because SetCutter redraws with the clamped position
        // just after.
        SetScrollRange(GetDlgItem(dialog, kCutterBars[r].bar), SB_CTL, kCutMin, kCutMax, FALSE);
        SetCutter(dialog, r, LONG(rows[r].value));
    }
}

// ---- nozzle alignment (62)

constexpr int kNozzleMin = -16, kNozzleMax = 16, kNozzleInks = 12;
// Entry i edits rows i and i+12 of the nozzle list. ink and horizontal fill in the range warning,
// and help is the context for both controls.
struct NozzleControl {
    int edit, upDown;
    UINT ink;
    bool horizontal;
    DWORD help;
};
constexpr NozzleControl kNozzle[kNozzleInks] = {
    {20017, 20016, 30159, true, 6200},  {20015, 20014, 30159, false, 6201}, {20027, 20026, 30160, true, 6202},
    {20025, 20024, 30160, false, 6203}, {20037, 20036, 30161, true, 6204},  {20035, 20034, 30161, false, 6205},
    {20012, 20011, 30162, true, 6206},  {20010, 20009, 30162, false, 6207}, {20022, 20021, 30163, true, 6208},
    {20020, 20019, 30163, false, 6209}, {20032, 20031, 30164, true, 6210},  {20030, 20029, 30164, false, 6211},
};
constexpr int ID_SEND_NOZZLE = 20007;

// Built once on first use: 48 entries for the 12 edit and up-down pairs, 4 for the send and
// restore buttons, and 2 zeros to end the list, 54 in all.
const DWORD* NozzleHelp()
{
    static const auto pairs = [] {
        std::array<DWORD, kNozzleInks * 4 + 6> p{};
        size_t k = 0;
        for (const NozzleControl& n : kNozzle) {
            p[k++] = DWORD(n.edit), p[k++] = n.help;
            p[k++] = DWORD(n.upDown), p[k++] = n.help;
        }
        p[k++] = ID_SEND_NOZZLE, p[k++] = 6000;
        p[k++] = ID_RESTORE, p[k++] = 6299;
        return p;
    }();
    return pairs.data();
}

// Both names of an ink get the same value, so the two halves of the list stay in step.
void StoreNozzle(PJLCOMMAND* rows, int i, LONG v)
{
    rows[i].value = ULONG_PTR(v);
    rows[i + kNozzleInks].value = ULONG_PTR(v);
}

LONG NozzleValue(const PJLCOMMAND* rows, int i) { return LONG(rows[i].value); }

void ResetNozzles(HWND dialog, PJLCOMMAND* rows)
{
    for (int i = 0; i < kNozzleInks; ++i) {
        StoreNozzle(rows, i, 0);
        if (HWND edit = GetDlgItem(dialog, kNozzle[i].edit)) {
            // Three characters are room for "-16", the lowest value.
            SendMessageW(edit, EM_LIMITTEXT, 3, 0);
            SetWindowTextW(edit, u"0");
        }
        if (HWND ud = GetDlgItem(dialog, kNozzle[i].upDown)) {
            // UDM_SETRANGE takes the upper limit in the low word and the lower limit in the high
            // word, so -16 goes in as the WORD 0xFFF0.
            SendMessageW(ud, UDM_SETRANGE, 0, MAKELPARAM(WORD(kNozzleMax), WORD(SHORT(kNozzleMin))));
            SendMessageW(ud, UDM_SETPOS, 0, MAKELPARAM(0, 0));
        }
    }
}

// The box's text as a signed integer; junk when it is empty or not a number.
LONG ReadNozzle(HWND dialog, int i, BOOL* junk)
{
    WCHAR text[16] = {};
    GetDlgItemTextW(dialog, kNozzle[i].edit, text, 16);
    return hxt::ui::ParseFixedPoint(text, 0, junk);
}

void NozzleUpDown(HWND dialog, PJLCOMMAND* rows, HWND upDown)
{
    for (int i = 0; i < kNozzleInks; ++i) {
        if (GetDlgItem(dialog, kNozzle[i].upDown) != upDown) continue;
        // The position comes back in the low word and is read as SHORT, so negative positions keep
        // their sign.
        const LONG raw = SHORT(LOWORD(SendMessageW(upDown, UDM_GETPOS, 0, 0)));
        const LONG v = std::clamp<LONG>(raw, kNozzleMin, kNozzleMax);
        hxt::ui::SetUpDownPos(dialog, kNozzle[i].upDown, v);
        if (v != NozzleValue(rows, i)) {
            StoreNozzle(rows, i, v);
            SetDlgItemInt(dialog, kNozzle[i].edit, UINT(v), TRUE);
        }
    }
}

// On EN_CHANGE, "7x" is cut to "7"; that change comes back here and stores 7. "-" is left alone.
// "25" stores 16 while the box keeps "25", so CheckNozzles later reads the box again and warns.
void NozzleEdit(HWND dialog, PJLCOMMAND* rows, int id, int code)
{
    for (int i = 0; i < kNozzleInks; ++i) {
        if (kNozzle[i].edit != id) continue;
        WCHAR text[16] = {};
        GetDlgItemTextW(dialog, id, text, 16);
        if (code == EN_KILLFOCUS) {
            // An empty box gets the row's value back when it loses focus.
            if (!text[0]) SetDlgItemInt(dialog, id, UINT(NozzleValue(rows, i)), TRUE);
            return;
        }
        if (code != EN_CHANGE || !text[0]) return;
        if (text[0] == u' ') {
            // A leading blank gives way to the row's value (whose own change comes back here).
            SetDlgItemInt(dialog, id, UINT(NozzleValue(rows, i)), TRUE);
            return;
        }
        // Characters after the number are cut off; a text without digits yet ("-") stays as typed.
        size_t digitsEnd = text[0] == u'-' || text[0] == u'+' ? 1 : 0;
        const size_t digitsStart = digitsEnd;
        while (text[digitsEnd] >= u'0' && text[digitsEnd] <= u'9') ++digitsEnd;
        if (digitsEnd == digitsStart) return;
        if (text[digitsEnd]) {
            text[digitsEnd] = 0;
            SetDlgItemTextW(dialog, id, text);
            return;
        }
        BOOL junk = FALSE;
        const LONG v = std::clamp<LONG>(hxt::ui::ParseFixedPoint(text, 0, &junk), kNozzleMin, kNozzleMax);
        if (junk || v == NozzleValue(rows, i)) return;
        StoreNozzle(rows, i, v);
        hxt::ui::SetUpDownPos(dialog, kNozzle[i].upDown, v);
        return;
    }
}

// True when every box holds a number in range; else the first wrong one is warned about.
bool CheckNozzles(HWND dialog, const UTILITYDLGPARAM* p)
{
    for (int i = 0; i < kNozzleInks; ++i) {
        if (!GetDlgItem(dialog, kNozzle[i].edit)) continue;
        BOOL junk = FALSE;
        const LONG v = ReadNozzle(dialog, i, &junk);
        if (junk || v < kNozzleMin || v > kNozzleMax) {
            hxt::ui::ShowRangeWarning(dialog, HelperModule(), p->caption, kNozzle[i].edit, 30112, kNozzle[i].ink,
                                      kNozzleMin, kNozzleMax, kNozzle[i].horizontal ? 1 : 0);
            return false;
        }
        StoreNozzle(p->rows, i, v);
    }
    return true;
}

}  // namespace

extern "C" {

// The page's lParam is a PROPSHEETPAGEW whose own lParam carries the state. If that state is
// missing or invalid, nothing is stored, so later messages find PageState null and return FALSE.
INT_PTR UtilityDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
        auto* s = psp ? reinterpret_cast<UISTATE*>(psp->lParam) : nullptr;
        if (!s || !ValidUiState(s)) return FALSE;
        SetWindowLongPtrW(page, DWLP_USER, LONG_PTR(s));
        StartButtons(page, s);
        return TRUE;
    }
    UISTATE* s = PageState(page);
    if (!s) return FALSE;
    switch (message) {
    // Returning 0 leaves the button's colours to the system; the call is made only to track the
    // pressed state.
    case WM_CTLCOLORBTN: ShowPressed(s, reinterpret_cast<HWND>(lParam)); return 0;
    case WM_CLOSE:
    // FALSE lets default handling go on. EndButtons can safely run on both messages.
    case WM_DESTROY: EndButtons(page, s); return FALSE;
    case WM_HELP:
    case WM_CONTEXTMENU: return hxt::ui::DialogHelp(message, wParam, lParam, s->helpFile, kUtilityHelp);
    case WM_COMMAND:
        // Only clicks are handled, and they are matched to kButtons by control id.
        if (HIWORD(wParam) != BN_CLICKED) return FALSE;
        for (const UtilityButton& b : kButtons)
            if (b.id == int(LOWORD(wParam))) {
                RunButton(page, s, b);
                return TRUE;
            }
        return FALSE;
    default: return FALSE;
    }
}

INT_PTR SetoffDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        for (const Delay& d : kDelays) {
            WCHAR text[64] = {};
            LoadStringW(HelperModule(), d.text, text, 64);
            const LRESULT at = SendDlgItemMessageW(dialog, ID_DELAY, CB_ADDSTRING, 0, LPARAM(text));
            SendDlgItemMessageW(dialog, ID_DELAY, CB_SETITEMDATA, WPARAM(at), LPARAM(d.minutes));
        }
        SelectDefaultDelay(dialog);
        return TRUE;
    }
    auto* p = Param<UTILITYDLGPARAM>(dialog);
    if (!p) return FALSE;
    if (message == WM_HELP || message == WM_CONTEXTMENU)
        return hxt::ui::DialogHelp(message, wParam, lParam, p->helpFile, kSetoffHelp);
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
    case ID_RESTORE: SelectDefaultDelay(dialog); return TRUE;
    case ID_SEND_DELAY: {
        const LRESULT at = SendDlgItemMessageW(dialog, ID_DELAY, CB_GETCURSEL, 0, 0);
        // With nothing selected, the dialog stays open.
        if (at == CB_ERR) return TRUE;
        // The item data of the selection holds the minutes set at WM_INITDIALOG.
        p->rows[0].value = ULONG_PTR(SendDlgItemMessageW(dialog, ID_DELAY, CB_GETITEMDATA, WPARAM(at), 0));
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
    default: return FALSE;
    }
}

INT_PTR CutterDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        auto* p = reinterpret_cast<UTILITYDLGPARAM*>(lParam);
        StartCutter(dialog, p->rows, p->unit);
        return TRUE;
    }
    auto* p = Param<UTILITYDLGPARAM>(dialog);
    if (!p) return FALSE;
    switch (message) {
    case WM_HELP:
    case WM_CONTEXTMENU: return hxt::ui::DialogHelp(message, wParam, lParam, p->helpFile, kCutterHelp);
    case WM_HSCROLL:
    case WM_VSCROLL: {
        const auto bar = reinterpret_cast<HWND>(lParam);
        for (int r = 0; r < kCutterRows; ++r) {
            if (GetDlgItem(dialog, kCutterBars[r].bar) != bar) continue;
            LONG pos = GetScrollPos(bar, SB_CTL);
            // Arrows move by 1 and page clicks by 2. SetCutter clamps the result.
            switch (LOWORD(wParam)) {
            case SB_LINELEFT: pos -= 1; break;
            case SB_LINERIGHT: pos += 1; break;
            case SB_PAGELEFT: pos -= 2; break;
            case SB_PAGERIGHT: pos += 2; break;
            case SB_THUMBPOSITION:
            // The thumb position is in the high word, read as SHORT so that negative positions
            // keep their sign.
            case SB_THUMBTRACK: pos = SHORT(HIWORD(wParam)); break;
            default: break;
            }
            SetCutter(dialog, r, pos);
        }
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case ID_MM:
        case ID_INCH:
            for (int r = 0; r < kCutterRows; ++r) ShowCutter(dialog, r);
            return TRUE;
        case ID_RESTORE:
            CheckRadioButton(dialog, ID_MM, ID_INCH, ID_MM);
            // Restore goes back to millimetres and the list's default values.
            for (int r = 0; r < kCutterRows; ++r) SetCutter(dialog, r, LONG(kCutterList[r].value));
            return TRUE;
        case ID_SEND_CUT:
            for (int r = 0; r < kCutterRows; ++r)
                p->rows[r].value = ULONG_PTR(LONG(GetScrollPos(GetDlgItem(dialog, kCutterBars[r].bar), SB_CTL) * 5));
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

INT_PTR RegisterDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        ResetNozzles(dialog, reinterpret_cast<UTILITYDLGPARAM*>(lParam)->rows);
        return TRUE;
    }
    auto* p = Param<UTILITYDLGPARAM>(dialog);
    if (!p) return FALSE;
    switch (message) {
    case WM_HELP:
    case WM_CONTEXTMENU: return hxt::ui::DialogHelp(message, wParam, lParam, p->helpFile, NozzleHelp());
    case WM_HSCROLL:
    case WM_VSCROLL:
        // Only the up-down's final position is taken; other scroll codes change nothing.
        if (LOWORD(wParam) == SB_THUMBPOSITION) NozzleUpDown(dialog, p->rows, reinterpret_cast<HWND>(lParam));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case ID_RESTORE: ResetNozzles(dialog, p->rows); return TRUE;
        case ID_SEND_NOZZLE:
            // On an invalid box the dialog stays open after the warning.
            if (CheckNozzles(dialog, p)) EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        // Edit notifications arrive here with their code in the high word. FALSE leaves them to
        // default handling as well.
        default: NozzleEdit(dialog, p->rows, LOWORD(wParam), HIWORD(wParam)); return FALSE;
        }
    default: return FALSE;
    }
}

}  // extern "C"
