// The preset editor's quality, special-effects and colour pages in this module: the Windows 95
// control map, the page context as each page's editor, and the driver's option tables.
#include "editorpages.h"
#include "presetsheet.h"

namespace {

// Reads the context from the PROPSHEETPAGE whose address arrives as psp and keeps it as the page's
// user data, so PageContextOf finds it. The window is recorded only for indices 0..2.
void Start(HWND page, LPARAM psp, int pageIndex)
{
    auto* c = reinterpret_cast<NZAPAGECONTEXT*>(reinterpret_cast<const PROPSHEETPAGEA*>(psp)->lParam);
    SetWindowLongPtrA(page, DWLP_USER, reinterpret_cast<LONG_PTR>(c));
    if (c && pageIndex >= 0 && pageIndex < 3)
        c->pages[pageIndex] = page;
}

// Points the shared page code at the context's working and opening entries and at its caption and
// help texts; false before Start has stored a context.
bool Edit(HWND page, PageEdit* edit)
{
    NZAPAGECONTEXT* c = PageContextOf(page);
    if (!c)
        return false;
    *edit = {&c->entry, &c->opening, c->caption, c->helpFile};
    return true;
}

// No store step: the apply passes.
INT_PTR Apply(HWND page, int)
{
    SetWindowLongPtrA(page, DWLP_MSGRESULT, 1);
    return FALSE;
}

PageTables Tables(HWND page)
{
    // Each fallback table holds only the -1 end row, so a page with no context or no rows gets six
    // empty tables.
    static const std::vector<OPTIONROW> none = {{-1, 0, 0, 0}};
    NZAPAGECONTEXT* c = PageContextOf(page);
    if (c && c->rows)
        return c->rows->tables;
    return {&none, &none, &none, &none, &none, &none};
}

const PageHost kHost = {Start, Edit, Apply, Tables};

using PageProc = INT_PTR (*)(const PageMap&, HWND, UINT, WPARAM, LPARAM);

// A page forgets its window in the context when it goes.
INT_PTR Page(int index, PageProc proc, HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The slot is cleared before the shared procedure runs, so the context keeps no handle of a
    // destroyed window.
    if (message == WM_DESTROY)
        if (NZAPAGECONTEXT* c = PageContextOf(page))
            c->pages[index] = nullptr;
    return proc(kWin95Pages, page, message, wParam, lParam);
}

void AddRows(DriverRows& rows, std::vector<OPTIONROW>& out, const OPTIONROW16* table)
{
    // Copies rows until a negative code. Names of 0x10000 and above are far pointers: their text
    // is loaded into rows.names and the row points at that copy. A deque keeps earlier strings in
    // place as more are added, so those pointers stay valid. Each row's last field is its position
    // in out, and every table ends with a -1 row.
    for (; table && table->code >= 0; ++table) {
        TEXTFIELD name = table->name;
        if (table->name >= 0x10000) {
            char text[65];
            LoadTextOrFar(0, table->name, text, sizeof text);
            name = reinterpret_cast<TEXTFIELD>(rows.names.emplace_back(text).c_str());
        }
        out.push_back({table->code, name, table->bitmap, DWORD(out.size())});
    }
    out.push_back({-1, 0, 0, 0});
}

}  // namespace

const PageMap kWin95Pages = {
    true,
    {20000, 20001, 20002, 20003},
    11048,
    kRefreshCommand,
    &kHost,
    true,
    false,
    {20022, 20020, 20021, 20071, 20074, 20072, 20073, 20051, 20052},
    {11309, 11310, 11300, 11301, 11302, 11303, 11304, 11305, 11306, 11307, 11308, 13024, 32},
    {{20053, 20054, 20055, 20056},
     {20039, 20040, 20041, 20042},
     {20032, 20033, 20034, 20035},
     20058, 20059, 20060, 20036, 20037, 20038,
     20057, 20043, 20045, 20044, 20046, 20028, 20029,
     20031,
     0,
     10607, {10609, 10610, 10611, 10612, 10613},
     {23030, 23031, 23032, 23033}},
    {11404, 20065, 20066},
};

void LoadDriverRows(DriverRows& rows, const APALETTETABLES& tables)
{
    AddRows(rows, rows.media, tables.media);
    AddRows(rows, rows.matching, tables.matching);
    AddRows(rows, rows.profile, tables.profile);
    AddRows(rows, rows.imageEffect, tables.imageEffect);
    AddRows(rows, rows.monoColor, tables.monoColor);
    rows.gamma = GammaRows(kWin95Pages.colour.gammaNames);
    rows.tables = {&rows.media, &rows.matching, &rows.profile, &rows.imageEffect, &rows.monoColor, &rows.gamma};
}

extern "C" {

INT_PTR NzaQualityDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Index 0 ties this procedure to pages[0] of the context; effects and colour use 1 and 2.
    return Page(0, hxt::ui::QualityPage, page, message, wParam, lParam);
}

INT_PTR NzaSEffectDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Page(1, hxt::ui::EffectsPage, page, message, wParam, lParam);
}

INT_PTR NzaConfigDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Page(2, hxt::ui::ColourPage, page, message, wParam, lParam);
}

}  // extern "C"
