// Message boxes, file dialogs, beeps and the help engine. Each box is a real dialog window, so
// it can be seen and used on the display; in tests the scripted user answers it.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "../gdi/gdi_internal.h"
#include "user_internal.h"
#include "win/codepage.h"
#include "win/commdlg.h"
#include "win/file.h"

namespace hxt::user {

// Shows message boxes and file-name dialogs as modal dialog windows built from Static, Edit and
// Button controls, and records beeps and help requests. EmptyDialog centres a popup over the
// owner's top-level window or the screen, AddControl fills it, and RunModalWindow disables the
// owner, runs the modal loop, destroys the dialog and reactivates the previous window. When the
// scripted user has an answer, or nothing is on the display, a step handed to PushFrontStep clicks
// the chosen button while the box runs. File dialogs report failures per thread through
// CommDlgExtendedError.
void PushFrontStep(std::function<int()> step);
bool HasScriptSteps();

namespace {

// Last file-dialog error on this thread; RunFileDialog clears it and FileName sets it on failure,
// and CommDlgExtendedError returns it.
thread_local DWORD t_commDlgError = 0;

struct BoxState {
    int answer = 0;
};

// Any button click ends the box with that button's control id as the modal result; TRUE for
// WM_INITDIALOG and FALSE for everything else.
INT_PTR BoxProc(HWND dlg, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        EndDialog(dlg, LOWORD(wParam));
        return TRUE;
    }
    return message == WM_INITDIALOG;
}

}  // namespace

// A dialog window laid out in pixels, its controls added by the caller.
HWND EmptyDialog(HWND owner, const std::u16string& caption, int width, int height, DLGPROC proc)
{
    RegisterSystemClasses();
    Window* o = FromHandle(owner);
    RECT area = ScreenRect();
    if (o)
        GetWindowRect(TopLevel(o)->handle, &area);
    // The 6 and 28 pixels are added around the requested client size for the frame and caption, so
    // callers lay out controls in client pixels.
    LONG w = width + 6, h = height + 28;
    // Centres on the owner's top-level window when there is one, else on the screen; e.g. a
    // 420-wide dialog becomes 426 wide and sits at left + (areaWidth - 426) / 2.
    LONG x = area.left + (area.right - area.left - w) / 2;
    LONG y = area.top + (area.bottom - area.top - h) / 2;
    KeepOnScreen(x, y, w, h);
    HWND d = CreateWindowExW(WS_EX_DLGMODALFRAME, u"#32770", caption.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU, x, y, w,
                             h, o ? TopLevel(o)->handle : nullptr, nullptr, nullptr, nullptr);
    Window* dw = FromHandle(d);
    if (!dw)
        return nullptr;
    dw->dialog = true;
    // Guarantees at least 32 zero-filled extra bytes for the window-long values stored next and by
    // FileProc under DWLP_USER.
    if (dw->extra.size() < 32)
        dw->extra.resize(32, 0);
    SetWindowLongPtrW(d, DWLP_DLGPROC, LONG_PTR(reinterpret_cast<uintptr_t>(proc)));
    dw->font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    return d;
}

HWND AddControl(HWND dlg, const char16_t* cls, const std::u16string& text, DWORD style, int x, int y, int w, int h, int id)
{
    HWND c = CreateWindowExW(0, cls, text.c_str(), style | WS_CHILD | WS_VISIBLE, x, y, w, h, dlg,
                             reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
    if (c)
        SendMessageW(c, WM_SETFONT, WPARAM(reinterpret_cast<uintptr_t>(GetStockObject(DEFAULT_GUI_FONT))), FALSE);
    return c;
}

// Runs a dialog window modally over its owner; -1 when it cannot go on.
INT_PTR RunModalWindow(HWND dlg)
{
    Window* d = FromHandle(dlg);
    if (!d)
        return -1;
    Window* owner = d->owner;
    HWND ownerH = owner ? owner->handle : nullptr;
    // Only an owner that was enabled is disabled here and re-enabled afterwards, so an owner
    // already disabled by someone else stays disabled.
    bool wasEnabled = ownerH && IsWindowEnabled(ownerH);
    if (wasEnabled)
        EnableWindow(ownerH, FALSE);
    MoveOntoScreen(d);
    ShowWindow(dlg, SW_SHOW);
    HWND before = GetActiveWindow();
    SetActiveWindow(dlg);
    bool ok = RunModal(d);
    // The handle is looked up again because the dialog may have been destroyed while the modal
    // loop ran; then the result is -1.
    d = FromHandle(dlg);
    INT_PTR result = ok && d ? d->modalResult : -1;
    if (wasEnabled && IsWindow(ownerH))
        EnableWindow(ownerH, TRUE);
    // The dialog is destroyed here in every case, so callers must read what they need from their
    // own state, not from its controls.
    if (d)
        DestroyWindow(dlg);
    if (before && IsWindow(before))
        SetActiveWindow(before);
    FreeDeadWindows();
    return result;
}

namespace {

struct ButtonSet {
    std::vector<std::pair<int, const char16_t*>> buttons;
};

// Maps the MB_TYPEMASK bits to button ids and French labels; any unknown type gets a single OK
// button.
ButtonSet ButtonsOf(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{{IDOK, u"OK"}, {IDCANCEL, u"Annuler"}}};
    case MB_ABORTRETRYIGNORE: return {{{IDABORT, u"&Abandonner"}, {IDRETRY, u"&Recommencer"}, {IDIGNORE, u"&Ignorer"}}};
    case MB_YESNOCANCEL: return {{{IDYES, u"&Oui"}, {IDNO, u"&Non"}, {IDCANCEL, u"Annuler"}}};
    case MB_YESNO: return {{{IDYES, u"&Oui"}, {IDNO, u"&Non"}}};
    case MB_RETRYCANCEL: return {{{IDRETRY, u"&Recommencer"}, {IDCANCEL, u"Annuler"}}};
    default: return {{{IDOK, u"OK"}}};
    }
}

// Hands PushFrontStep a step that clicks button id later; the step first checks the dialog still
// exists because it may already be gone.
void PressLater(HWND dlg, int id)
{
    PushFrontStep([dlg, id]() -> int {
        if (!IsWindow(dlg))
            return 1;
        HWND b = GetDlgItem(dlg, id);
        if (b)
            SendMessageW(b, BM_CLICK, 0, 0);
        else
            PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), 0);
        return 1;
    });
}

}  // namespace

int ShowMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type)
{
    ButtonSet set = ButtonsOf(type);
    // Text wraps at 360 pixels; the box grows to hold it.
    HDC measure = CreateCompatibleDC(nullptr);
    RECT tr{0, 0, 360, 0};
    DrawTextW(measure, text.c_str(), int(text.size()), &tr, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    DeleteDC(measure);
    bool icon = (type & MB_ICONMASK) != 0;
    int textLeft = icon ? 62 : 16;
    // Buttons are 76 wide with 10-pixel gaps, so three buttons take 3 * 86 - 10 = 248 pixels and
    // the box is at least 280 wide.
    int buttonsWidth = int(set.buttons.size()) * 86 - 10;
    int width = std::max<int>(textLeft + tr.right + 20, buttonsWidth + 32);
    width = std::max(width, 200);
    // With an icon the text area is at least 32 high, and the text is centred vertically against
    // the icon.
    int textHeight = std::max<int>(tr.bottom, icon ? 32 : 0);
    // Top margin, text, gap, 24-pixel button row and 12-pixel bottom margin; the buttons are
    // placed at height - 36.
    int height = 20 + textHeight + 20 + 24 + 12;
    HWND dlg = EmptyDialog(owner, caption.empty() ? u"Erreur" : caption, width, height, BoxProc);
    if (!dlg)
        return 0;
    if (icon) {
        UINT kind = type & MB_ICONMASK;
        uintptr_t id = kind == MB_ICONHAND ? 32513 : kind == MB_ICONQUESTION ? 32514 : kind == MB_ICONEXCLAMATION ? 32515 : 32516;
        HWND s = AddControl(dlg, u"Static", u"", SS_ICON, 16, 20, 32, 32, -1);
        SendMessageW(s, STM_SETIMAGE, IMAGE_ICON, LPARAM(LoadIconW(nullptr, MAKEINTRESOURCEW(id))));
    }
    AddControl(dlg, u"Static", text, SS_LEFT | SS_NOPREFIX, textLeft, 20 + (textHeight - tr.bottom) / 2, width - textLeft - 12,
               tr.bottom + 2, 0xFFFF);
    // The MB_DEFMASK bits shifted down give 0 to 3, clamped to the last button; e.g. MB_DEFBUTTON3
    // with MB_YESNO gives index 1, the No button.
    int defIndex = int(std::min<size_t>((type & MB_DEFMASK) >> 8, set.buttons.size() - 1));
    int x = (width - buttonsWidth) / 2;
    HWND first = nullptr;
    for (size_t i = 0; i < set.buttons.size(); ++i) {
        HWND b = AddControl(dlg, u"Button", set.buttons[i].second,
                            (int(i) == defIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP, x, height - 36, 76, 24,
                            set.buttons[i].first);
        if (int(i) == defIndex)
            first = b;
        x += 86;
    }
    Window* d = FromHandle(dlg);
    // Records the default button's id on the dialog window.
    d->defId = set.buttons[size_t(defIndex)].first;
    if (first)
        SetFocus(first);
    int answer = 0;
    if (TakeMessageBoxAnswer(&answer)) {
        PressLater(dlg, answer);
    } else if (!OnDisplay()) {
        // Headless and nobody to ask: the default button answers.
        PressLater(dlg, set.buttons[size_t(defIndex)].first);
    }
    INT_PTR r = RunModalWindow(dlg);
    // A failed modal run (-1) counts as pressing the default button.
    int result = r < 0 ? set.buttons[size_t(defIndex)].first : int(r);
    // A cancel result on a box without a Cancel button becomes its single button's id, or IDNO
    // when there are several.
    if (r == IDCANCEL && !std::any_of(set.buttons.begin(), set.buttons.end(), [](auto& b) { return b.first == IDCANCEL; }))
        result = set.buttons.size() == 1 ? set.buttons[0].first : IDNO;
    RecordMessageBox(owner, text, caption, type, result);
    return result;
}

// ---- file dialogs

namespace {

constexpr int kFileEdit = 0x480;

// GetFileAttributesA returns all bits set on failure, so any other value means the path exists.
bool FileExists(const std::u16string& path)
{
    std::string a = Ansi(path);
    return GetFileAttributesA(a.c_str()) != 0xFFFFFFFFu;
}

// A name with no folder part counts as being in an existing folder; otherwise the part before the
// last slash must exist with the directory bit set.
bool FolderExists(const std::u16string& path)
{
    size_t slash = path.find_last_of(u"\\/");
    if (slash == std::u16string::npos)
        return true;
    std::string a = Ansi(path.substr(0, slash));
    DWORD attr = GetFileAttributesA(a.c_str());
    return attr != 0xFFFFFFFFu && (attr & 0x10);
}

// Shared between RunFileDialog and FileProc through DWLP_USER: the options go in, and the accepted
// path comes back in result.
struct FileRequest {
    bool save;
    DWORD flags;
    std::u16string defExt;
    std::u16string result;
};

INT_PTR FileProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // The request pointer arrives in lParam from the WM_INITDIALOG that RunFileDialog sends
        // itself.
        SetWindowLongPtrW(dlg, DWLP_USER, lParam);
        return TRUE;
    }
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED)
        return FALSE;
    auto* req = reinterpret_cast<FileRequest*>(GetWindowLongPtrW(dlg, DWLP_USER));
    if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
    }
    if (LOWORD(wParam) != IDOK || !req)
        return FALSE;
    WCHAR buf[1024];
    GetDlgItemTextW(dlg, kFileEdit, buf, 1024);
    std::u16string path = buf;
    // An empty name is ignored and the dialog stays open.
    if (path.empty())
        return TRUE;
    size_t slash = path.find_last_of(u"\\/");
    size_t dot = path.find_last_of(u'.');
    // The default extension is added only when the last path component has no dot; e.g.
    // C:\a.b\file with txt becomes C:\a.b\file.txt, since its dot lies before the last slash.
    if (!req->defExt.empty() && (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)))
        path += u"." + req->defExt;
    // Each failed check shows a warning and returns TRUE without ending, so the user can correct
    // the name.
    if ((req->flags & OFN_PATHMUSTEXIST) && !FolderExists(path)) {
        ShowMessageBox(dlg, path + u"\nLe chemin n'existe pas.", req->save ? u"Enregistrer sous" : u"Ouvrir",
                       MB_OK | MB_ICONWARNING);
        return TRUE;
    }
    if (!req->save && (req->flags & OFN_FILEMUSTEXIST) && !FileExists(path)) {
        ShowMessageBox(dlg, path + u"\nFichier introuvable.", u"Ouvrir", MB_OK | MB_ICONWARNING);
        return TRUE;
    }
    if (req->save && (req->flags & OFN_OVERWRITEPROMPT) && FileExists(path) &&
        ShowMessageBox(dlg, path + u" existe déjà.\nVoulez-vous le remplacer ?", u"Enregistrer sous",
                       MB_YESNO | MB_ICONWARNING) != IDYES)
        return TRUE;
    req->result = path;
    EndDialog(dlg, IDOK);
    return TRUE;
}

BOOL RunFileDialog(HWND owner, const std::u16string& title, const std::u16string& initial, bool save, DWORD flags,
                   const std::u16string& defExt, std::u16string* out)
{
    t_commDlgError = 0;
    FileRequest req{save, flags, defExt, {}};
    HWND dlg = EmptyDialog(owner, title.empty() ? (save ? u"Enregistrer sous" : u"Ouvrir") : title, 420, 90, FileProc);
    if (!dlg) {
        t_commDlgError = CDERR_INITIALIZATION;
        return FALSE;
    }
    AddControl(dlg, u"Static", u"&Nom du fichier :", SS_LEFT, 12, 16, 100, 16, -1);
    HWND edit = AddControl(dlg, u"Edit", initial, ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER, 116, 12, 292, 22, kFileEdit);
    if (Window* e = FromHandle(edit))
        e->exStyle |= WS_EX_CLIENTEDGE;
    AddControl(dlg, u"Button", save ? u"&Enregistrer" : u"&Ouvrir", BS_DEFPUSHBUTTON | WS_TABSTOP, 236, 52, 82, 24, IDOK);
    AddControl(dlg, u"Button", u"Annuler", BS_PUSHBUTTON | WS_TABSTOP, 326, 52, 82, 24, IDCANCEL);
    // EmptyDialog sends no WM_INITDIALOG, so it is sent here by hand to pass the request to
    // FileProc before any click can arrive.
    SendMessageW(dlg, WM_INITDIALOG, WPARAM(edit), LPARAM(&req));
    SetFocus(edit);
    std::u16string answer;
    bool cancel = false;
    if (TakeFileAnswer(&answer, &cancel)) {
        // The scripted answer is typed into the name field and then OK is clicked, or Cancel when
        // the script cancels; FileProc's checks still apply to it.
        PushFrontStep([dlg, answer, cancel]() -> int {
            if (!IsWindow(dlg))
                return 1;
            if (!cancel)
                SetDlgItemTextW(dlg, kFileEdit, answer.c_str());
            SendMessageW(GetDlgItem(dlg, cancel ? IDCANCEL : IDOK), BM_CLICK, 0, 0);
            return 1;
        });
    } else if (!OnDisplay()) {
        // Headless with no scripted answer, the dialog is cancelled, so the call returns FALSE
        // with no error set.
        PushFrontStep([dlg]() -> int {
            if (IsWindow(dlg))
                SendMessageW(GetDlgItem(dlg, IDCANCEL), BM_CLICK, 0, 0);
            return 1;
        });
    }
    INT_PTR r = RunModalWindow(dlg);
    if (r != IDOK)
        return FALSE;
    *out = req.result;
    return TRUE;
}

template <class OFN, class Ch>
BOOL FileName(OFN* ofn, bool save)
{
    // A wrong structure size, a null file buffer or a zero-length buffer all fail before any
    // dialog is shown.
    if (!ofn || ofn->lStructSize != sizeof(OFN) || !ofn->lpstrFile || ofn->nMaxFile == 0) {
        t_commDlgError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    // Turns the caller's narrow or wide strings into UTF-16, with null giving an empty string.
    auto wide = [](const Ch* p) -> std::u16string {
        if (!p)
            return {};
        if constexpr (sizeof(Ch) == 1)
            return Wide(reinterpret_cast<LPCSTR>(p));
        else
            return std::u16string(reinterpret_cast<LPCWSTR>(p));
    };
    std::u16string initial = wide(ofn->lpstrFile);
    std::u16string path;
    if (!RunFileDialog(ofn->hwndOwner, wide(ofn->lpstrTitle), initial, save, ofn->Flags, wide(ofn->lpstrDefExt), &path))
        return FALSE;
    std::basic_string<Ch> out;
    if constexpr (sizeof(Ch) == 1)
        out = Ansi(path);
    else
        out = path;
    // The buffer must hold the path plus its terminator; e.g. a 12-character path needs nMaxFile
    // of at least 13.
    if (out.size() + 1 > ofn->nMaxFile) {
        // The size needed goes into the first two characters' place.
        if (ofn->nMaxFile >= 2 / sizeof(Ch)) {
            // Needed length including the terminator, capped at 0xFFFF, is written into the first
            // two bytes of lpstrFile.
            WORD need = WORD(std::min<size_t>(out.size() + 1, 0xFFFF));
            std::memcpy(ofn->lpstrFile, &need, 2);
        }
        t_commDlgError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    std::copy(out.begin(), out.end(), ofn->lpstrFile);
    ofn->lpstrFile[out.size()] = 0;
    size_t slash = path.find_last_of(u"\\/");
    size_t fileAt = slash == std::u16string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of(u'.');
    ofn->nFileOffset = WORD(fileAt);
    // Offsets point into the path; e.g. C:\dir\a.txt gives nFileOffset 7 and nFileExtension 9, and
    // a name with no dot gets the path length.
    ofn->nFileExtension = WORD(dot == std::u16string::npos || dot < fileAt ? path.size() : dot + 1);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) {
        // The file title is the name after the last slash, cut to nMaxFileTitle - 1 characters and
        // always terminated.
        std::basic_string<Ch> title = out.substr(std::min(out.size(), fileAt));
        size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
        std::copy_n(title.begin(), n, ofn->lpstrFileTitle);
        ofn->lpstrFileTitle[n] = 0;
    }
    return TRUE;
}

}  // namespace

}  // namespace hxt::user

using namespace hxt::user;

extern "C" {

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    // Null text becomes empty and a null caption becomes the Erreur title.
    return ShowMessageBox(owner, text ? text : u"", caption ? caption : u"Erreur", type);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    return ShowMessageBox(owner, Wide(text), caption ? Wide(caption) : u"Erreur", type);
}

// Only records the beep and always succeeds.
BOOL MessageBeep(UINT type)
{
    RecordBeep(type);
    return TRUE;
}

// Nothing is shown; the request is recorded with a null file name recorded as empty, and it always
// succeeds.
BOOL WinHelpW(HWND, LPCWSTR helpFile, UINT command, ULONG_PTR data)
{
    RecordHelp(helpFile ? helpFile : u"", command, data);
    return TRUE;
}

BOOL WinHelpA(HWND window, LPCSTR helpFile, UINT command, ULONG_PTR data)
{
    std::u16string f = Wide(helpFile);
    // A null narrow file name stays null rather than becoming the converted string.
    return WinHelpW(window, helpFile ? f.c_str() : nullptr, command, data);
}

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) { return FileName<OPENFILENAMEW, WCHAR>(ofn, false); }
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) { return FileName<OPENFILENAMEW, WCHAR>(ofn, true); }
BOOL GetOpenFileNameA(OPENFILENAMEA* ofn) { return FileName<OPENFILENAMEA, CHAR>(ofn, false); }
BOOL GetSaveFileNameA(OPENFILENAMEA* ofn) { return FileName<OPENFILENAMEA, CHAR>(ofn, true); }
// Reports the error left by the last file dialog call on this thread, or 0 after a success or a
// cancel.
DWORD CommDlgExtendedError() { return t_commDlgError; }

}  // extern "C"
