// The preset editor's pages in the printer interface: its control map, the editor record in
// each page's user data, the store step on apply, the model tables, and the exported page
// procedures.
#include "editorpages.h"
#include "modeltables.h"
#include "preseteditor.h"

namespace {

UISTATE* EditorOf(HWND page)
{
    auto* e = reinterpret_cast<UISTATE*>(GetWindowLongPtrW(page, DWLP_USER));
    return e && ValidUiState(e) ? e : nullptr;
}

// Every page but the title page starts with the entry not yet stored.
void Start(HWND page, LPARAM psp, int pageIndex)
{
    auto* e = reinterpret_cast<UISTATE*>(reinterpret_cast<const PROPSHEETPAGEW*>(psp)->lParam);
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(e));
    if (e && ValidUiState(e) && pageIndex != 3)
        e->entryStored = FALSE;
}

bool Edit(HWND page, PageEdit* edit)
{
    UISTATE* e = EditorOf(page);
    if (!e)
        return false;
    *edit = {&e->editEntry, &e->originalEntry, e->driverName, e->helpFile};
    return true;
}

// The store step (refused: PSNRET_INVALID), then the hosting sheet's result.
INT_PTR Apply(HWND page, int pageIndex)
{
    UISTATE* e = EditorOf(page);
    if (!e)
        return FALSE;
    if (!e->hostedEdit && !e->entryStored) {
        if (StoreEditedEntry(page, e) == 0) {
            SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_INVALID);
            return TRUE;
        }
        e->entryStored = TRUE;
    }
    if (e->sheetService)
        e->sheetService(e->sheetHandle, CPSFUNC_SET_RESULT, e->pageResults[pageIndex], CPSUI_OK);
    return FALSE;
}

PageTables Tables(HWND)
{
    static const std::vector<OPTIONROW> gamma = GammaRows(kInterfacePages.colour.gammaNames);
    const MODELTABLES& t = ModelTables();
    return {&t.media, &t.matching, &t.profile, &t.imageEffect, &MonoColorTable(), &gamma};
}

const PageHost kHost = {Start, Edit, Apply, Tables};

}  // namespace

const PageMap kInterfacePages = {
    false,
    {30, 31, 32, 33},
    1002,
    1001,
    &kHost,
    false,
    true,
    {10506, 10504, 10505, 10503, 10548, 1200, 1201, 1400, 1401},
    {10507, 10549, 10508, 10511, 10509, 10510, 10512, 10513, 10514, 10515, 10516, 1402, 64},
    {{10519, 10520, 10521, 10522},
     {10531, 10532, 10533, 10534},
     {10527, 10528, 10529, 10530},
     10524, 10525, 10526, 10541, 10542, 10543,
     10523, 10535, 10537, 10536, 10538, 1210, 1211,
     0,
     10518,
     30101, {30159, 30160, 30161, 30162, 30167},
     {12250, 12251, 12252, 12253}},
    {10104, 10501, 10401},
};

extern "C" {

INT_PTR NzaQualityDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    return hxt::ui::QualityPage(kInterfacePages, page, message, wParam, lParam);
}

INT_PTR NzaSEffectDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    return hxt::ui::EffectsPage(kInterfacePages, page, message, wParam, lParam);
}

INT_PTR NzaConfigDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    return hxt::ui::ColourPage(kInterfacePages, page, message, wParam, lParam);
}

INT_PTR TitleIconDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    return hxt::ui::TitlePage(kInterfacePages, page, message, wParam, lParam);
}

}  // extern "C"
