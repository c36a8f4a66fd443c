// The overlay page (template 40).
#include "overlaypage.h"

#include <algorithm>
#include <cstring>

#include "dialog_helpers.h"
#include "modeltables.h"
#include "overlay/ovlform/ovlform.h"
#include "printerstore.h"
#include "uistate.h"
#include "win/commdlg.h"
#include "win/file.h"
#include "win/folders.h"
#include "win/wingdi.h"

using namespace hxt::ui;

namespace {

// Control ids of the overlay page.
enum : int {
    ID_NAME = 10101,
    ID_BROWSE = 10102,
    ID_INFO = 10103,
    ID_TITLE = 10104,
    ID_SUBTITLE = 10105,
    ID_NAME_LABEL = 10106,
    ID_INFO_LABEL = 10107,
    ID_TITLE_LABEL = 10108,
    ID_SUBTITLE_LABEL = 10109,
    ID_PREVIEW = 10110,
};

// At most this many recent form paths are listed and stored.
constexpr int kRecentForms = 5;
// Help topics of the page's controls, (control, topic) pairs ended by zeros.
constexpr DWORD kHelpTopics[] = {10101, 4000, 10102, 4001, 10103, 4002, 10104, 4003, 10105, 4004, 10110, 4005, 0, 0};
// Printer-data index under which the recent form list is stored.
constexpr int kOverlayDataIndex = 9;

// Folds only A to Z. SameText uses it to compare paths without regard to case, and unequal lengths
// never match.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool SameText(const std::u16string& a, const std::u16string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return Lower(x) == Lower(y);
           });
}

// The UISTATE stored at WM_INITDIALOG; null before it.
UISTATE* StateOf(HWND dialog) { return reinterpret_cast<UISTATE*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

// The buffer is one WCHAR longer than size and zeroed, so text longer than size is cut and still
// terminated.
std::u16string ItemText(HWND dialog, int id, int size)
{
    std::vector<WCHAR> buf(size_t(size) + 1, 0);
    GetDlgItemTextW(dialog, id, buf.data(), size + 1);
    return buf.data();
}

std::u16string LoadText(UINT id)
{
    WCHAR buf[512] = {};
    LoadStringW(HelperModule(), id, buf, 512);
    return buf;
}

// The message box has no owner window and receives the driver name.
int Warn(UISTATE* s, UINT id, UINT type = MB_OK | MB_ICONWARNING)
{
    return ShowMessage(nullptr, id, nullptr, type, s->driverName);
}

// Fills the picture control: the page fitted with its shadow, the form's picture played into
// it; without a form, or when it cannot be played, the button face (and then the message).
void DrawFormPreview(HWND dialog, HFORM form, const FORMINFO1* info)
{
    HWND control = GetDlgItem(dialog, ID_PREVIEW);
    if (!control)
        return;
    RECT client;
    GetClientRect(control, &client);
    // The client size is kept at least 1, so neither the bitmap nor the scale divisions below ever
    // see zero.
    LONG cw = std::max<LONG>(1, client.right), ch = std::max<LONG>(1, client.bottom);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = dc ? CreateCompatibleBitmap(dc, cw, ch) : nullptr;
    if (!dc || !bitmap) {
        if (dc)
            DeleteDC(dc);
        if (bitmap)
            DeleteObject(bitmap);
        return;
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, cw, ch};
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    FillRect(dc, &all, face);
    if (form && info && info->wPageWidth > 0 && info->wPageHeight > 0) {
        double pw = info->wPageWidth, ph = info->wPageHeight;
        // Fits the page to the side that limits it. Example: a 206x150 control and an 850x1100
        // page give 4.13 against 7.33, so the height limits. Then c = 2, scale = 145/1100, w =
        // 112, h = 145, x = 45 and y = 1.
        bool wide = pw / cw >= ph / ch;
        LONG limit = wide ? cw : ch;
        // The shadow's offset, which the fit and centring also leave room for.
        LONG c = limit * 3 / 206;
        double scale = double(limit - 2 * c - 1) / (wide ? pw : ph);
        LONG w = std::max<LONG>(1, LONG(pw * scale)), h = std::max<LONG>(1, LONG(ph * scale));
        LONG x = (cw - w - c - 1) / 2, y = (ch - h - c - 1) / 2;
        RECT shadow{x + c + 1, y + c + 1, x + c + 1 + w, y + c + 1 + h};
        FillRect(dc, &shadow, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        RECT page{x, y, x + w, y + h};
        FillRect(dc, &page, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // The form's picture plays 2 pixels inside the white page.
        RECT inset{x + 2, y + 2, x + w - 2, y + h - 2};
        // When playing fails, the whole picture is cleared to the button face and message 11021 is
        // drawn centred in its place.
        if (!Form_PlayEMF(form, dc, &inset)) {
            FillRect(dc, &all, face);
            std::u16string text = LoadText(11021);
            WCHAR faceName[32] = {}, size[8] = {};
            LoadStringW(HelperModule(), 31105, faceName, 32);
            LoadStringW(HelperModule(), 31104, size, 8);
            BOOL junk = FALSE;
            LONG points = ParseInteger(size, &junk);
            int dpi = GetDeviceCaps(dc, LOGPIXELSY);  // the screen's
            // A negative height asks for that character height in pixels.
            HFONT font = CreateFontW(-int(points * dpi * 5 / 288), 0, 0, 0, FW_NORMAL, 0, 0, 0, 128, 0, 0, 0, 0,
                                     faceName);
            HGDIOBJ oldFont = SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            RECT box = all;
            DrawTextW(dc, text.c_str(), -1, &box, DT_CENTER | DT_WORDBREAK);
            SelectObject(dc, oldFont);
            DeleteObject(font);
        }
    }
    DeleteObject(face);
    SelectObject(dc, old);
    DeleteDC(dc);
    // The DC is released first, then the finished bitmap is handed to the picture control.
    SetStaticBitmap(dialog, ID_PREVIEW, bitmap);
}

// Pixels become 1/100 inch, rounded; the resolution is 600 when the form gives none. Example: 5100
// pixels at 600 give (300+510000)/600 = 850, shown as 8.50. With unit 2 that becomes
// (850*254+50)/100 = 2159, shown as 215.9.
std::u16string Sized(LONG pixels, const FORMINFO1& fi)
{
    LONG res = fi.wResolution > 0 ? fi.wResolution : 600;
    LONG inch100 = (res / 2 + pixels * 100) / res;
    WCHAR num[32];
    std::u16string unit;
    if (fi.wUnit == 2) {
        FormatFixedPoint(num, 32, (inch100 * 254 + 50) / 100, 1);
        unit = LoadText(11033);
    } else {
        FormatFixedPoint(num, 32, inch100, 2);
        unit = LoadText(11034);
    }
    return std::u16string(num) + u" " + unit;
}

// Formats the string resource with the value into a 512-WCHAR buffer.
std::u16string Line(UINT id, const std::u16string& value)
{
    WCHAR out[512] = {};
    wsprintfW(out, LoadText(id).c_str(), value.c_str());
    return out;
}

// The titles are cleared only when asked; the preview always returns to a plain button face.
void ClearInfo(HWND dialog, bool titles)
{
    SetDlgItemTextW(dialog, ID_INFO, u"");
    if (titles) {
        SetDlgItemTextW(dialog, ID_TITLE, u"");
        SetDlgItemTextW(dialog, ID_SUBTITLE, u"");
    }
    DrawFormPreview(dialog, nullptr, nullptr);
}

// Only mode 2 reads a form. Mode 3 clears the info but leaves the titles for the user to type, and
// every other mode clears everything.
void ShowFormInfo(HWND dialog, UISTATE* s)
{
    WORD mode = s->devMode.main.overlayMode;
    if (mode != 2) {
        ClearInfo(dialog, mode != 3);
        return;
    }
    char path[128];
    HFORM form = FormPathToAnsi(ItemText(dialog, ID_NAME, 127).c_str(), path) ? Form_Open(path) : nullptr;
    FORMINFO1 fi{};
    FORMINFO2 f2{};
    // Only the exact answer sizes 24 and 26 are accepted; any other answer is shown as no form.
    if (!form || Form_GetInfo1(form, &fi, sizeof fi) != 24 || Form_GetInfo2(form, &f2, sizeof f2) != 26) {
        if (form)
            Form_Close(form);
        ClearInfo(dialog, true);
        return;
    }
    char title[32] = {}, subTitle[32] = {};
    Form_GetTitle(form, title, sizeof title);
    Form_GetSubTitle(form, subTitle, sizeof subTitle);
    WCHAR wide[32];
    AnsiToUnicode(wide, 32, title);
    SetDlgItemTextW(dialog, ID_TITLE, wide);
    AnsiToUnicode(wide, 32, subTitle);
    SetDlgItemTextW(dialog, ID_SUBTITLE, wide);

    WCHAR value[128];
    // One colour shows text 11023; otherwise the count is formatted into text 11022.
    if (fi.wColors == 1) {
        CopyUnicode(value, 128, LoadText(11023).c_str());
    } else {
        wsprintfW(value, LoadText(11022).c_str(), int(fi.wColors));
    }
    std::u16string info = Line(11024, value);
    // Sheet types 1 to 6 name strings 11025 to 11030; any other type shows an empty value.
    int sheet = fi.wSheetType >= 1 && fi.wSheetType <= 6 ? fi.wSheetType : 0;
    info += Line(11031, sheet ? LoadText(11024 + UINT(sheet)) : u"");
    info += LoadText(11032);
    info += Line(11035, Sized(fi.wPageWidth, fi));
    info += Line(11036, Sized(fi.wPageHeight, fi));
    const auto& dots = DotArrangementTable();
    // The lookup gives row 0 when no row matches, so the code is compared again; without a match
    // the name stays empty.
    int row = DotArrangementRowOfId(f2.wSettings[0]);
    WCHAR dotName[64] = {};
    if (dots[size_t(row)].code == f2.wSettings[0])
        LoadStringOrText(HelperModule(), dots[size_t(row)].name, dotName, 64);
    info += Line(11037, dotName);
    // Values line up after the longest label: a line's format less its "\t%s\r\n" is its label.
    size_t longest = 0;
    for (UINT id : {11024u, 11031u, 11035u, 11036u, 11037u})
        longest = std::max(longest, LoadText(id).size());
    // Example: a longest format of 20 characters gives a tab stop of (20-5)*36/10 = 54.
    int stop = (int(longest) - 5) * 36 / 10;
    SendDlgItemMessageW(dialog, ID_INFO, EM_SETTABSTOPS, 1, LPARAM(&stop));
    SetDlgItemTextW(dialog, ID_INFO, info.c_str());
    // The preview is drawn before the form is closed, because drawing plays the form.
    DrawFormPreview(dialog, form, &fi);
    Form_Close(form);
}

void EnableOverlayControls(HWND dialog, UISTATE* s)
{
    // The controls are enabled for modes 2 and 3; the titles can be edited only in mode 3.
    WORD mode = s->devMode.main.overlayMode;
    bool on = mode == 2 || mode == 3;
    for (int id : {ID_NAME, ID_BROWSE, ID_INFO, ID_TITLE, ID_SUBTITLE, ID_NAME_LABEL, ID_INFO_LABEL, ID_TITLE_LABEL,
                   ID_SUBTITLE_LABEL})
        EnableWindow(GetDlgItem(dialog, id), on);
    SendDlgItemMessageW(dialog, ID_TITLE, EM_SETREADONLY, mode != 3, 0);
    SendDlgItemMessageW(dialog, ID_SUBTITLE, EM_SETREADONLY, mode != 3, 0);
    ShowFormInfo(dialog, s);
}

std::vector<std::u16string> ComboEntries(HWND dialog)
{
    std::vector<std::u16string> out;
    LRESULT n = SendDlgItemMessageW(dialog, ID_NAME, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        WCHAR buf[260] = {};
        SendDlgItemMessageW(dialog, ID_NAME, CB_GETLBTEXT, WPARAM(i), LPARAM(buf));
        out.push_back(buf);
    }
    return out;
}

// Lists the first five stored paths and selects the one matching the current name, ignoring case.
void FillRecentForms(HWND dialog, UISTATE* s, const std::u16string& current)
{
    int n = 0;
    for (const std::u16string& p : ReadRecentForms(s->printer)) {
        if (n++ >= kRecentForms)
            break;
        LRESULT at = SendDlgItemMessageW(dialog, ID_NAME, CB_ADDSTRING, 0, LPARAM(p.c_str()));
        if (SameText(p, current))
            SendDlgItemMessageW(dialog, ID_NAME, CB_SETCURSEL, WPARAM(at), 0);
    }
}

// Mode 2 needs an existing file, and mode 3 asks before overwriting one. On success the path moves
// to the top of the list, duplicates that differ only in case are dropped, and the list is stored.
// Example: [b, a, c] with path A gives [A, b, c].
bool SaveRecentForms(HWND dialog, UISTATE* s)
{
    WORD mode = s->devMode.main.overlayMode;
    WCHAR path[136] = {};
    // 128 characters are read into 136, so CheckFormPath has room to append ".olf".
    GetDlgItemTextW(dialog, ID_NAME, path, 128);
    char ansi[128];
    if (CheckFormPath(dialog, path, 136) == 2 || !FormPathToAnsi(path, ansi)) {
        Warn(s, 30302);
        return false;
    }
    bool exists = Form_CheckExist(ansi) != 0;
    if (mode == 2 && !exists) {
        Warn(s, 30300);
        return false;
    }
    if (mode == 3 && exists && Warn(s, 30301, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    std::vector<std::u16string> entries = ComboEntries(dialog);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const std::u16string& e) { return SameText(e, path); }),
                  entries.end());
    entries.insert(entries.begin(), path);
    SendDlgItemMessageW(dialog, ID_NAME, CB_RESETCONTENT, 0, 0);
    for (const std::u16string& e : entries)
        SendDlgItemMessageW(dialog, ID_NAME, CB_ADDSTRING, 0, LPARAM(e.c_str()));
    SendDlgItemMessageW(dialog, ID_NAME, CB_SETCURSEL, 0, 0);
    // The combo keeps every entry, but only the first five are stored.
    if (entries.size() > kRecentForms)
        entries.resize(kRecentForms);
    // A user who may not write the printer's data still makes the choice; only the list of
    // recent forms is not kept.
    WriteRecentForms(s->printer, entries);
    return true;
}

void BrowseFormFile(HWND dialog, UISTATE* s)
{
    // The resource's last character is the separator; it is replaced by zeros to give the
    // zero-separated filter list the common dialog expects.
    std::u16string filter = LoadText(11020);
    if (!filter.empty()) {
        char16_t mark = filter.back();
        std::replace(filter.begin(), filter.end(), mark, u'\0');
    }
    WCHAR file[260] = {}, folder[260] = {};
    char system[260] = {};
    if (GetSystemDirectoryA(system, sizeof system))
        AnsiToUnicode(folder, 260, system);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 260;
    ofn.lpstrInitialDir = folder;
    ofn.lpstrDefExt = u"olf";
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_SHOWHELP | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    WORD mode = s->devMode.main.overlayMode;
    // Mode 2 opens an existing file; other modes use the save dialog with its overwrite prompt.
    if (mode == 2)
        ofn.Flags |= OFN_FILEMUSTEXIST;
    if (!(mode == 2 ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn)))
        return;
    std::u16string chosen = file;
    size_t slash = chosen.find_last_of(u"\\:");
    size_t dot = chosen.rfind(u'.');
    // A name without an extension gets ".olf": "C:\forms\logo" becomes "C:\forms\logo.olf". Any
    // other extension, such as ".emf", is refused with warning 30117.
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) {
        chosen += u".olf";
    } else if (!SameText(chosen.substr(dot), u".olf")) {
        Warn(s, 30117);
        return;
    }
    char ansi[128];
    if (!FormPathToAnsi(chosen.c_str(), ansi)) {
        Warn(s, 30302);
        return;
    }
    // Cleared first so that no bytes of an older, longer name remain after the terminator.
    std::memset(s->devMode.main.overlayFormName, 0, sizeof s->devMode.main.overlayFormName);
    std::strcpy(s->devMode.main.overlayFormName, ansi);
    SetDlgItemTextW(dialog, ID_NAME, chosen.c_str());
    if (mode == 2)
        ShowFormInfo(dialog, s);
}

// In modes 2 and 3 any failed check leaves the page open. Mode 3 also takes the titles, up to 31
// characters each; other modes close without changing the devmode.
void OnOk(HWND dialog, UISTATE* s)
{
    WORD mode = s->devMode.main.overlayMode;
    if (mode == 2 || mode == 3) {
        if (!SaveRecentForms(dialog, s))
            return;
        WCHAR path[136] = {};
        GetDlgItemTextW(dialog, ID_NAME, path, 128);
        char ansi[128];
        if (!FormPathToAnsi(path, ansi)) {
            Warn(s, 30302);
            return;
        }
        if (mode == 3) {
            CopyUnicode(s->devMode.palette.overlayTitle, 32, ItemText(dialog, ID_TITLE, 31).c_str());
            CopyUnicode(s->devMode.palette.overlaySubtitle, 32, ItemText(dialog, ID_SUBTITLE, 31).c_str());
        }
        std::memset(s->devMode.main.overlayFormName, 0, sizeof s->devMode.main.overlayFormName);
        std::strcpy(s->devMode.main.overlayFormName, ansi);
    }
    EndDialog(dialog, IDOK);
}

}  // namespace

// Returns 2 for a path ending in a backslash or colon. Otherwise it appends ".olf" unless the path
// already ends with it in any case, copies the result back within size, and returns 0.
int CheckFormPath(HWND, LPWSTR path, int size)
{
    std::u16string p = path;
    if (!p.empty() && (p.back() == u'\\' || p.back() == u':'))
        return 2;
    if (p.size() < 4 || !SameText(p.substr(p.size() - 4), u".olf")) {
        p += u".olf";
        CopyUnicode(path, size, p.c_str());
    }
    return 0;
}

BOOL FormPathToAnsi(LPCWSTR path, char (&out)[128])
{
    WCHAR full[260] = {};
    // More than 250 characters is refused, leaving room in 260 for an appended ".olf".
    if (!path || std::char_traits<char16_t>::length(path) > 250)
        return FALSE;
    CopyUnicode(full, 260, path);
    if (CheckFormPath(nullptr, full, 260) == 2)
        return FALSE;
    // The whole path must survive the ANSI code page and fit 127 bytes.
    char ansi[600] = {};
    UnicodeToAnsi(ansi, sizeof ansi, full);
    WCHAR back[260] = {};
    AnsiToUnicode(back, 260, ansi);
    // The ANSI text must convert back to the same path and be at most 127 bytes, so the result
    // fits with its terminator.
    if (std::u16string(back) != full || std::strlen(ansi) > 127)
        return FALSE;
    std::memset(out, 0, sizeof out);
    std::strcpy(out, ansi);
    return TRUE;
}

// The data is UTF-16 paths, each followed by a zero, ended by an empty one. An odd last byte is
// dropped, and reading stops after five paths.
std::vector<std::u16string> ReadRecentForms(HANDLE printer)
{
    std::vector<std::u16string> out;
    std::vector<BYTE> data;
    if (!ReadDataPair(printer, kOverlayDataIndex, data))
        return out;
    std::u16string text(data.size() / 2, u'\0');
    std::memcpy(text.data(), data.data(), text.size() * 2);
    for (size_t at = 0; at < text.size() && out.size() < kRecentForms;) {
        size_t end = text.find(u'\0', at);
        if (end == std::u16string::npos || end == at)
            break;
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Each path is followed by a zero and the list by one more. Example: ["a", "b"] gives "a\0b\0\0",
// 5 characters or 10 bytes.
BOOL WriteRecentForms(HANDLE printer, const std::vector<std::u16string>& paths)
{
    std::u16string text;
    for (size_t i = 0; i < paths.size() && i < kRecentForms; ++i) {
        text += paths[i];
        text += u'\0';
    }
    text += u'\0';
    return WriteDataPair(printer, kOverlayDataIndex, reinterpret_cast<const BYTE*>(text.data()),
                         DWORD(text.size() * 2));
}

extern "C" INT_PTR OverlayDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // The lParam is a CPSUICBPARAM whose UserData is the UISTATE.
        auto* cb = reinterpret_cast<CPSUICBPARAM*>(lParam);
        auto* s = cb ? reinterpret_cast<UISTATE*>(cb->UserData) : nullptr;
        if (!s)
            return FALSE;
        SetWindowLongPtrW(dialog, DWLP_USER, LONG_PTR(s));
        SendDlgItemMessageW(dialog, ID_NAME, CB_LIMITTEXT, 127, 0);
        SendDlgItemMessageW(dialog, ID_TITLE, EM_LIMITTEXT, 31, 0);
        SendDlgItemMessageW(dialog, ID_SUBTITLE, EM_LIMITTEXT, 31, 0);
        int stop = 50;
        SendDlgItemMessageW(dialog, ID_INFO, EM_SETTABSTOPS, 1, LPARAM(&stop));
        WCHAR name[130] = {};
        // Converted into at most 129 of the 130 WCHARs, so the zeroed last one ends the name.
        AnsiToUnicode(name, 129, s->devMode.main.overlayFormName);
        SetDlgItemTextW(dialog, ID_NAME, name);
        FillRecentForms(dialog, s, name);
        // Set again, because selecting a matching recent entry replaces the edit text with that
        // entry, which may differ in case.
        SetDlgItemTextW(dialog, ID_NAME, name);
        EnableOverlayControls(dialog, s);
        // Mode 3 shows the titles kept in the devmode; ShowFormInfo leaves the title boxes alone
        // in that mode.
        if (s->devMode.main.overlayMode == 3) {
            SetDlgItemTextW(dialog, ID_TITLE, s->devMode.palette.overlayTitle);
            SetDlgItemTextW(dialog, ID_SUBTITLE, s->devMode.palette.overlaySubtitle);
        }
        return TRUE;
    }
    UISTATE* s = StateOf(dialog);
    if (!s)
        return FALSE;
    if (message == WM_HELP || message == WM_CONTEXTMENU) {
        // WM_HELP names the control in its HELPINFO, while WM_CONTEXTMENU passes the window in
        // wParam.
        HWND target = message == WM_HELP ? static_cast<HWND>(reinterpret_cast<HELPINFO*>(lParam)->hItemHandle)
                                         : reinterpret_cast<HWND>(wParam);
        WinHelpW(target, s->helpFile, message == WM_HELP ? HELP_WM_HELP : HELP_CONTEXTMENU, ULONG_PTR(kHelpTopics));
        return TRUE;
    }
    if (message == WM_DESTROY) {
        SetStaticBitmap(dialog, ID_PREVIEW, nullptr);  // the last preview goes with the page
        return FALSE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    int id = LOWORD(wParam), code = HIWORD(wParam);
    switch (id) {
    case ID_NAME:
        // Each selection or keystroke in the name box reads the form again and redraws the info
        // and preview.
        if (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)
            ShowFormInfo(dialog, s);
        return TRUE;
    case ID_BROWSE: BrowseFormFile(dialog, s); return TRUE;
    case IDOK: OnOk(dialog, s); return TRUE;
    case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
    default: return FALSE;
    }
}
