// Property sheets: pages made on first activation, the tab control, OK, Cancel, Apply and Help,
// and the PSN_ notifications with their results.
//
// A page's answer to a notification is its message result (DWLP_MSGRESULT), which counts only
// when its dialog procedure returns non-zero: the dialog manager's rule for every message.
#include <algorithm>
#include <cstring>

#include "user_internal.h"
#include "win/codepage.h"

// Page handle behind HPROPSHEETPAGE. The dialog procedure gets page() as its lParam, so a page
// sees this copy, extra bytes included, not the caller's record. hwnd stays null until the page is
// first activated; changed follows PSM_CHANGED and PSM_UNCHANGED.
struct _PSP {
    std::vector<BYTE> bytes;  // the caller's record, dwSize bytes (a page may carry more)
    HWND hwnd = nullptr;
    bool changed = false;
    PROPSHEETPAGEW* page() { return reinterpret_cast<PROPSHEETPAGEW*>(bytes.data()); }
};

namespace hxt::user {

namespace {

constexpr int kMargin = 7;
constexpr int kButtonW = 80, kButtonH = 24;

// One modal sheet, living on PropertySheetW's stack for the whole modal loop. current is -1 until
// a page is first activated; applied makes Cancel still return 1 once any Apply succeeded; restart
// collects the flags OR'd into the dialog result.
struct Sheet {
    HWND hwnd = nullptr;
    HWND tab = nullptr;
    std::vector<HPROPSHEETPAGE> pages;
    int current = -1;
    bool applied = false;
    INT_PTR restart = 0;
    RECT area{};  // where pages go, in the sheet's client coordinates
    bool noApply = false;
};

std::u16string TextOrString(HINSTANCE instance, LPCWSTR text)
{
    if (!text)
        return {};
    if (!IS_INTRESOURCE(text))
        return text;
    WCHAR buf[256];
    // A resource id is loaded into a 256-character buffer; a failed load gives a negative count,
    // which becomes an empty string.
    int n = LoadStringW(instance, UINT(reinterpret_cast<uintptr_t>(text)), buf, 256);
    return std::u16string(buf, size_t(std::max(n, 0)));
}

const BYTE* PageTemplate(PROPSHEETPAGEW* p, size_t* size)
{
    if (p->dwFlags & PSP_DLGINDIRECT) {
        *size = SIZE_MAX / 2;
        return reinterpret_cast<const BYTE*>(p->pResource);
    }
    return FindDialogResource(p->hInstance, p->pszTemplate, size);
}

LRESULT Notify(Sheet* s, HPROPSHEETPAGE page, UINT code, LPARAM lParam)
{
    // A page never made or already destroyed answers 0, which every caller reads as "no
    // objection".
    if (!page || !IsWindow(page->hwnd))
        return 0;
    PSHNOTIFY pn{{s->hwnd, 0, code}, lParam};
    return SendMessageW(page->hwnd, WM_NOTIFY, 0, LPARAM(&pn));
}

bool MakePage(Sheet* s, int index)
{
    HPROPSHEETPAGE page = s->pages[size_t(index)];
    // A page already made is not created again; it counts only while its window still exists.
    if (page->hwnd)
        return IsWindow(page->hwnd);
    PROPSHEETPAGEW* p = page->page();
    // A PSPCB_CREATE callback that returns zero keeps the page from being made at all.
    if ((p->dwFlags & PSP_USECALLBACK) && p->pfnCallback && !p->pfnCallback(nullptr, PSPCB_CREATE, p))
        return false;
    size_t size = 0;
    const BYTE* tmpl = PageTemplate(p, &size);
    if (!tmpl)
        return false;
    page->hwnd = CreateDialogFromTemplate(p->hInstance, tmpl, size, s->hwnd, p->pfnDlgProc, LPARAM(p), true);
    if (!page->hwnd)
        return false;
    // The page's controls come right after the tab strip in the sheet's key order.
    SetWindowPos(page->hwnd, s->tab, s->area.left, s->area.top, s->area.right - s->area.left,
                 s->area.bottom - s->area.top, SWP_NOACTIVATE);
    return true;
}

// Kill-active: TRUE when the page keeps the focus (its data is not valid).
bool KillActive(Sheet* s)
{
    if (s->current < 0)
        return false;
    return Notify(s, s->pages[size_t(s->current)], PSN_KILLACTIVE, 0) != 0;
}

bool SetActive(Sheet* s, int index)
{
    if (index < 0 || index >= int(s->pages.size()) || !MakePage(s, index))
        return false;
    // The focus on the page going away goes to the new page's first control.
    bool focusOnOld = false;
    // The old page is hidden before `current` moves, and its focus is checked first because hiding
    // it would take the focus away.
    if (s->current >= 0 && s->current != index)
        if (HWND old = s->pages[size_t(s->current)]->hwnd) {
            HWND focus = GetFocus();
            focusOnOld = focus && (focus == old || IsChild(old, focus));
            ShowWindow(old, SW_HIDE);
        }
    s->current = index;
    SendMessageW(s->tab, TCM_SETCURSEL, WPARAM(index), 0);
    HPROPSHEETPAGE page = s->pages[size_t(index)];
    LRESULT r = Notify(s, page, PSN_SETACTIVE, 0);
    // -1 asks for the next page, a template id for that page; both are taken as "stay here".
    (void)r;
    ShowWindow(page->hwnd, SW_SHOW);
    if (focusOnOld) {
        HWND first = GetNextDlgTabItem(page->hwnd, nullptr, FALSE);
        // A page with no tab stop of its own leaves the focus on the tab strip.
        SetFocus(first && IsChild(page->hwnd, first) ? first : s->tab);
        WCHAR cls[16] = {};
        if (first && GetFocus() == first && GetClassNameW(first, cls, 16) && std::u16string(cls) == u"Edit")
            SendMessageW(first, EM_SETSEL, 0, -1);
    }
    return true;
}

bool Apply(Sheet* s, bool closing)
{
    // The active page may refuse to be left, and then nothing is applied.
    if (KillActive(s))
        return false;
    for (size_t i = 0; i < s->pages.size(); ++i) {
        HPROPSHEETPAGE page = s->pages[i];
        if (!page->hwnd)
            continue;
        // lParam is TRUE when OK closes the sheet and FALSE for the Apply button or PSM_APPLY.
        // Only pages that have been made are asked.
        LRESULT r = Notify(s, page, PSN_APPLY, closing ? TRUE : FALSE);
        // A page's handler may destroy the sheet; nothing more is done then.
        if (!IsWindow(s->hwnd))
            return false;
        // PSNRET_INVALID moves to the refusing page; PSNRET_INVALID_NOCHANGEPAGE refuses and
        // leaves the current page showing.
        if (r == PSNRET_INVALID) {
            SetActive(s, int(i));
            return false;
        }
        if (r == PSNRET_INVALID_NOCHANGEPAGE)
            return false;
    }
    // Reached only when every made page accepted: changes are cleared and Apply is greyed until
    // the next PSM_CHANGED.
    for (HPROPSHEETPAGE page : s->pages)
        page->changed = false;
    s->applied = true;
    if (HWND apply = GetDlgItem(s->hwnd, ID_APPLY_NOW))
        EnableWindow(apply, FALSE);
    return true;
}

int IndexOf(Sheet* s, HWND pageWindow)
{
    for (size_t i = 0; i < s->pages.size(); ++i)
        if (s->pages[i]->hwnd == pageWindow)
            return int(i);
    return -1;
}

INT_PTR Result(HWND dlg, LRESULT value)
{
    SetWindowLongPtrW(dlg, DWLP_MSGRESULT, value);
    return TRUE;
}

INT_PTR SheetProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* s = reinterpret_cast<Sheet*>(GetWindowLongPtrW(dlg, DWLP_USER));
    // PropertySheetW sends this itself with the Sheet's address before adding any control;
    // messages that come earlier find no Sheet and get FALSE.
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dlg, DWLP_USER, lParam);
        return FALSE;
    }
    if (!s)
        return FALSE;
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            if (Apply(s, true) && IsWindow(dlg))
                EndDialog(dlg, 1 | s->restart);
            return TRUE;
        case IDCANCEL: {
            // A non-zero PSN_QUERYCANCEL answer keeps the sheet open.
            if (s->current >= 0 && Notify(s, s->pages[size_t(s->current)], PSN_QUERYCANCEL, 0))
                return TRUE;
            for (HPROPSHEETPAGE page : s->pages)
                if (page->hwnd)
                    Notify(s, page, PSN_RESET, FALSE);
            if (IsWindow(dlg))
                EndDialog(dlg, s->applied ? 1 | s->restart : 0);
            return TRUE;
        }
        case ID_APPLY_NOW: Apply(s, false); return TRUE;
        case IDHELP:
            if (s->current >= 0)
                Notify(s, s->pages[size_t(s->current)], PSN_HELP, 0);
            return TRUE;
        default: return FALSE;
        }
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (!hdr || hdr->hwndFrom != s->tab)
            return FALSE;
        if (hdr->code == TCN_SELCHANGING)
            return Result(dlg, KillActive(s) ? TRUE : FALSE);
        if (hdr->code == TCN_SELCHANGE)
            SetActive(s, int(SendMessageW(s->tab, TCM_GETCURSEL, 0, 0)));
        return TRUE;
    }
    case PSM_CHANGED: {
        // wParam is the page's window; the Apply button is enabled even when no page matches.
        int i = IndexOf(s, reinterpret_cast<HWND>(wParam));
        if (i >= 0)
            s->pages[size_t(i)]->changed = true;
        if (HWND apply = GetDlgItem(dlg, ID_APPLY_NOW))
            EnableWindow(apply, TRUE);
        return Result(dlg, TRUE);
    }
    case PSM_UNCHANGED: {
        int i = IndexOf(s, reinterpret_cast<HWND>(wParam));
        if (i >= 0)
            s->pages[size_t(i)]->changed = false;
        bool any = std::any_of(s->pages.begin(), s->pages.end(), [](HPROPSHEETPAGE p) { return p->changed; });
        if (HWND apply = GetDlgItem(dlg, ID_APPLY_NOW))
            EnableWindow(apply, any);
        return Result(dlg, TRUE);
    }
    case PSM_SETCURSEL: {
        int index = int(wParam);
        // A page handle in lParam wins over the index in wParam.
        if (lParam)
            for (size_t i = 0; i < s->pages.size(); ++i)
                if (s->pages[i] == reinterpret_cast<HPROPSHEETPAGE>(lParam))
                    index = int(i);
        if (index < 0 || index >= int(s->pages.size()) || KillActive(s))
            return Result(dlg, FALSE);
        return Result(dlg, SetActive(s, index) ? TRUE : FALSE);
    }
    case PSM_PRESSBUTTON: {
        int id = wParam == PSBTN_OK ? IDOK : wParam == PSBTN_CANCEL ? IDCANCEL : wParam == PSBTN_APPLYNOW ? ID_APPLY_NOW : 0;
        if (id)
            PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), 0);
        return Result(dlg, TRUE);
    }
    case PSM_QUERYSIBLINGS:
        for (HPROPSHEETPAGE page : s->pages)
            if (page->hwnd)
                if (LRESULT r = SendMessageW(page->hwnd, PSM_QUERYSIBLINGS, wParam, lParam))
                    return Result(dlg, r);
        return Result(dlg, 0);
    case PSM_GETCURRENTPAGEHWND:
        return Result(dlg, s->current >= 0 ? LRESULT(s->pages[size_t(s->current)]->hwnd) : 0);
    case PSM_GETTABCONTROL: return Result(dlg, LRESULT(s->tab));
    case PSM_RESTARTWINDOWS: s->restart |= ID_PSRESTARTWINDOWS; return Result(dlg, 0);
    case PSM_REBOOTSYSTEM: s->restart |= ID_PSREBOOTSYSTEM; return Result(dlg, 0);
    case PSM_CANCELTOCLOSE:
        // The sheet can then no longer be cancelled, and OK is relabelled "Fermer".
        if (HWND cancel = GetDlgItem(dlg, IDCANCEL))
            EnableWindow(cancel, FALSE);
        SetDlgItemTextW(dlg, IDOK, u"Fermer");
        return Result(dlg, 0);
    case PSM_SETTITLEW: {
        std::u16string t = TextOrString(nullptr, reinterpret_cast<LPCWSTR>(lParam));
        if (wParam & PSH_PROPTITLE)
            t = u"Propriétés de " + t;
        SetWindowTextW(dlg, t.c_str());
        return Result(dlg, 0);
    }
    case PSM_APPLY: return Result(dlg, Apply(s, false) ? TRUE : FALSE);
    case PSM_ADDPAGE: {
        auto page = reinterpret_cast<HPROPSHEETPAGE>(lParam);
        if (!page)
            return Result(dlg, FALSE);
        // The new page gets a tab at the end but no window until it is first activated.
        s->pages.push_back(page);
        std::u16string title = TextOrString(page->page()->hInstance, page->page()->pszTitle);
        TCITEMW item{TCIF_TEXT, 0, 0, title.data(), 0, -1, 0};
        SendMessageW(s->tab, TCM_INSERTITEMW, s->pages.size() - 1, LPARAM(&item));
        return Result(dlg, TRUE);
    }
    case PSM_REMOVEPAGE: {
        int index = int(wParam);
        for (size_t i = 0; i < s->pages.size(); ++i)
            if (lParam && s->pages[i] == reinterpret_cast<HPROPSHEETPAGE>(lParam))
                index = int(i);
        // The last remaining page is never removed.
        if (index < 0 || index >= int(s->pages.size()) || s->pages.size() == 1)
            return Result(dlg, FALSE);
        HPROPSHEETPAGE page = s->pages[size_t(index)];
        // Removing the active page first moves to its neighbour: with three pages and page 2
        // active, page 1 becomes active; removing page 0 activates page 1, which the decrement
        // below renumbers to 0.
        if (index == s->current) {
            SetActive(s, index == 0 ? 1 : index - 1);
        }
        if (page->hwnd)
            DestroyWindow(page->hwnd);
        s->pages.erase(s->pages.begin() + index);
        if (s->current > index)
            --s->current;
        SendMessageW(s->tab, TCM_DELETEITEM, WPARAM(index), 0);
        SendMessageW(s->tab, TCM_SETCURSEL, WPARAM(s->current), 0);
        DestroyPropertySheetPage(page);
        return Result(dlg, TRUE);
    }
    default: return FALSE;
    }
}

}  // namespace

}  // namespace hxt::user

using namespace hxt::user;

extern "C" {

HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW page)
{
    // dwSize must cover a whole PROPSHEETPAGEW and be at most 0x10000 bytes; extra bytes beyond
    // the structure are copied with it.
    if (!page || page->dwSize < sizeof(PROPSHEETPAGEW) || page->dwSize > 0x10000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* p = new _PSP;
    p->bytes.assign(reinterpret_cast<const BYTE*>(page), reinterpret_cast<const BYTE*>(page) + page->dwSize);
    // The reference count goes up here and down again in DestroyPropertySheetPage.
    if ((page->dwFlags & PSP_USEREFPARENT) && page->pcRefParent)
        ++*page->pcRefParent;
    return p;
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page)
{
    if (!page)
        return FALSE;
    PROPSHEETPAGEW* p = page->page();
    // The window goes first, then the PSPCB_RELEASE callback, then the reference count, and only
    // then the copy the callback was handed.
    if (page->hwnd && IsWindow(page->hwnd))
        DestroyWindow(page->hwnd);
    if ((p->dwFlags & PSP_USECALLBACK) && p->pfnCallback)
        p->pfnCallback(nullptr, PSPCB_RELEASE, p);
    if ((p->dwFlags & PSP_USEREFPARENT) && p->pcRefParent)
        --*p->pcRefParent;
    delete page;
    return TRUE;
}

INT_PTR PropertySheetW(LPCPROPSHEETHEADERW header)
{
    // Only modal sheets of 1 to 100 pages are made.
    if (!header || header->dwSize < sizeof(PROPSHEETHEADERW) || header->nPages == 0 || header->nPages > 100 ||
        (header->dwFlags & PSH_MODELESS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    Sheet s;
    s.noApply = header->dwFlags & PSH_NOAPPLYNOW;
    auto freePages = [&] {
        for (HPROPSHEETPAGE p : s.pages)
            DestroyPropertySheetPage(p);
        s.pages.clear();
    };
    const BYTE* at = reinterpret_cast<const BYTE*>(header->ppsp);
    for (UINT i = 0; i < header->nPages; ++i) {
        HPROPSHEETPAGE p;
        // With PSH_PROPSHEETPAGE the records sit back to back, each advancing by its own dwSize;
        // otherwise handles come from phpage, and those are destroyed here too when the sheet
        // ends.
        if (header->dwFlags & PSH_PROPSHEETPAGE) {
            auto* page = reinterpret_cast<LPCPROPSHEETPAGEW>(at);
            p = CreatePropertySheetPageW(page);
            if (p)
                at += page->dwSize;
        } else {
            p = header->phpage ? header->phpage[i] : nullptr;
        }
        // Any bad page frees every page made or taken so far.
        if (!p) {
            freePages();
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        s.pages.push_back(p);
    }
    // The pages' largest size in dialog units, at the sheet's font.
    LONG units = GetDialogBaseUnits();
    LONG bx = LOWORD(uintptr_t(units)), by = HIWORD(uintptr_t(units));
    LONG pw = 0, ph = 0;
    std::vector<std::u16string> titles;
    for (HPROPSHEETPAGE page : s.pages) {
        PROPSHEETPAGEW* p = page->page();
        size_t size = 0;
        const BYTE* tmpl = PageTemplate(p, &size);
        SIZE du{};
        std::u16string caption;
        if (!tmpl || !TemplateInfo(tmpl, size, &du, &caption)) {
            freePages();
            SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
            return -1;
        }
        // Dialog units become pixels as cx*bx/4 and cy*by/8: a 212 by 188 template with base units
        // 8 and 16 gives 424 by 376.
        pw = std::max(pw, du.cx * bx / 4);
        ph = std::max(ph, du.cy * by / 8);
        // A page's tab shows its pszTitle with PSP_USETITLE and its template's caption otherwise.
        titles.push_back((p->dwFlags & PSP_USETITLE) ? TextOrString(p->hInstance, p->pszTitle) : caption);
    }
    std::u16string caption = TextOrString(header->hInstance, header->pszCaption);
    if (header->dwFlags & PSH_PROPTITLE)
        caption = u"Propriétés de " + caption;
    int tabH = 26;
    int width = pw + 2 * kMargin + 8;
    // Tab strip (ph + 26 + 8), the two margins around it, the button row and the margin below it:
    // ph + 79 in all.
    int height = ph + tabH + 8 + 2 * kMargin + kButtonH + kMargin;
    HWND dlg = EmptyDialog(header->hwndParent, caption, width, height, SheetProc);
    if (!dlg) {
        freePages();
        return -1;
    }
    s.hwnd = dlg;
    // Sent before the controls exist so SheetProc has the Sheet for every message the controls
    // cause.
    SendMessageW(dlg, WM_INITDIALOG, 0, LPARAM(&s));
    s.tab = AddControl(dlg, u"SysTabControl32", u"", WS_TABSTOP | WS_CLIPSIBLINGS, kMargin, kMargin, width - 2 * kMargin,
                       ph + tabH + 8, IDC_PROPSHEET_TAB);
    RECT area{kMargin, kMargin, width - kMargin, kMargin + ph + tabH + 8};
    // TCM_ADJUSTRECT with FALSE shrinks the strip's rectangle to the display area where pages are
    // placed.
    SendMessageW(s.tab, TCM_ADJUSTRECT, FALSE, LPARAM(&area));
    s.area = area;
    for (size_t i = 0; i < titles.size(); ++i) {
        TCITEMW item{TCIF_TEXT, 0, 0, titles[i].data(), 0, -1, 0};
        SendMessageW(s.tab, TCM_INSERTITEMW, i, LPARAM(&item));
    }
    std::vector<std::pair<int, const char16_t*>> buttons = {{IDOK, u"OK"}, {IDCANCEL, u"Annuler"}};
    if (!s.noApply)
        buttons.push_back({ID_APPLY_NOW, u"&Appliquer"});
    if (header->dwFlags & PSH_HASHELP)
        buttons.push_back({IDHELP, u"Aide"});
    // Buttons are right-aligned 6 apart: three buttons in a 450-wide sheet start at 191, 277 and
    // 363, the last ending at 443, one margin from the edge.
    int x = width - kMargin - int(buttons.size()) * (kButtonW + 6) + 6;
    for (auto& [id, text] : buttons) {
        HWND b = AddControl(dlg, u"Button", text, (id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP, x,
                            height - kMargin - kButtonH, kButtonW, kButtonH, id);
        if (id == ID_APPLY_NOW)
            EnableWindow(b, FALSE);
        x += kButtonW + 6;
    }
    if ((header->dwFlags & PSH_USECALLBACK) && header->pfnCallback)
        header->pfnCallback(dlg, PSCB_INITIALIZED, 0);
    // With PSH_USEPSTARTPAGE the first page is shown; otherwise nStartPage is clamped to the last
    // page, e.g. 5 with 3 pages gives 2.
    UINT start = (header->dwFlags & PSH_USEPSTARTPAGE) ? 0 : std::min<UINT>(header->nStartPage, header->nPages - 1);
    INT_PTR result = -1;
    // The modal loop runs only if the first page could be made and shown; otherwise the sheet is
    // destroyed and -1 returned.
    if (SetActive(&s, int(start)))
        result = RunModalWindow(dlg);
    else if (IsWindow(dlg))
        DestroyWindow(dlg);
    // Every page, the caller's handles included, is destroyed when the sheet ends.
    freePages();
    return result;
}

}  // extern "C"
