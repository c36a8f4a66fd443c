/*
 * Connects the document-property entry points to the common property sheet and keeps the open's
 * working device mode in step with the option tree. DrvDocumentProperties either takes the path
 * without sheets or runs the common property sheet with DrvDocumentPropertySheets as its callback.
 * On init, InitSheets creates the UISTATE, builds the tree through FillDocumentTree, and adds the
 * preset page and then the tree page. It keeps the state in info->UserData for the later reasons.
 * Each tree change goes through ApplyDocumentItems into the device mode and then
 * RefreshDocumentItems to re-enable items. On an OK result the working device mode is converted
 * into the caller's output.
 */
#include "docsheet.h"

#include <cstring>
#include <string>

#include "devmode_ui.h"
#include "dialog_helpers.h"
#include "modeltables.h"
#include "overlaypage.h"
#include "papertables.h"
#include "presetsheets.h"
#include "sheets.h"
#include "win/kernel.h"

namespace {

constexpr WORD kTabName = 13002;
constexpr WORD kUserPaperButton = 20208;
constexpr WORD kOverlayButton = 22100;
constexpr ULONG_PTR kPortraitIcon = 64022, kLandscapeIcon = 64023;
// These fields are flagged together whenever a paper is chosen in the tree.
constexpr DWORD kPaperFields = DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME;
// Ends each row's parameter list.
constexpr WORD E = kTreeRowEnd;

// The document tree, in order.
const TREEROW kDocumentRows[] = {
    {22000, 1, 0, DI_PAPER_HEADER, 2000, 0, 0, TRF_EXPANDED, {E}},
    {20000, 2, 0, DI_COPIES, 2001, 2, TVOT_UDARROW, 0, {20001, 64046, 0, 1, E}},
    {64747, 2, 0, DI_PAPER, 2002, kPaperOptions, TVOT_LISTBOX, TRF_NO_GROUPBOX_NAME, {0, 64054, E}},
    {20005, 2, 0, DI_ORIENTATION, 2003, 2, TVOT_2STATES, 0, {64753, 64022, 64754, 64023, E}},
    {22204, 2, 0, DI_ROTATE, 2204, 2, TVOT_2STATES, 0, {9000, 0, 9001, 0, E}},
    {20030, 2, 0, DI_ZOOM, 2010, 2, TVOT_2STATES, TRF_COLLAPSED, {9000, 0, 9001, 0, E}},
    {20031, 3, 0, DI_ZOOM_PERCENT, 2011, 3, TVOT_TRACKBAR, 0, {0, 0, 0, 200, 0, 1, E}},
    {22020, 2, 0, DI_CUTTER, 2020, 2, TVOT_2STATES, TRF_COLLAPSED, {9030, 0, 9031, 0, E}},
    {22021, 3, 0, DI_CUT_INTERVAL, 2021, 2, TVOT_UDARROW, 0, {22022, 0, 0, 1, E}},
    {22100, 1, 0, DI_OVERLAY, 2100, 3, TVOT_3STATES, TRF_EXPANDED, {11000, 0, 11001, 0, 11002, 0, E}},
    {22101, 3, 0, DI_OVERLAY_LOGIC, 2101, 4, TVOT_LISTBOX, TRF_EXTENDED_ONLY | TRF_NO_GROUPBOX_NAME,
     {11010, 0, 11011, 0, 11012, 0, 11013, 0, E}},
    {20900, 1, 0, DI_EXTENSION, 0, 0, 0, TRF_EXTENDED_ONLY, {E}},
    {20901, 2, 0, DI_RASTER, 0, 2, TVOT_2STATES, TRF_EXTENDED_ONLY, {19050, 0, 19051, 0, E}},
};

// The option parameters' values that the rows cannot carry as (text, icon) pairs.
void SetRanges(OPTITEM& item)
{
    // Copies and cut interval get 1 and 9999 in the second parameter, and the zoom trackbar gets
    // its values in the second and third parameters.
    OPTPARAM* p = item.pOptType->pOptParam;
    switch (item.UserData) {
    case DI_COPIES:
    case DI_CUT_INTERVAL: p[1].IconID = 1, p[1].lParam = 9999; break;
    case DI_ZOOM_PERCENT: p[1].IconID = 200, p[1].lParam = 50, p[2].IconID = 1, p[2].lParam = 10; break;
    default: break;
    }
}

// Turns a stored 1-based value into a 0-based selection, and anything outside first..last into 0.
// For example, overlayMode 3 with 1..3 gives 2, and 0 gives 0.
LONG PositionOf(WORD value, WORD first, WORD last) { return value >= first && value <= last ? value - first : 0; }

// The two-state items store 2 for their first choice and 1 for the second, matching
// ApplyDocumentItems. Raster is the exception: only 1 selects the second choice.
LONG SelectionOf(const UISTATE* s, WORD code)
{
    const DEVMODEW& pub = s->devMode.dmPublic;
    const DMEXTRA_MAIN& m = s->devMode.main;
    const DMEXTRA_PALETTE& p = s->devMode.palette;
    switch (code) {
    case DI_COPIES: return pub.dmFields & DM_COPIES ? pub.dmCopies : 1;
    case DI_PAPER:
        // Without a paper size or form-name flag the first row is selected.
        return pub.dmFields & (DM_PAPERSIZE | DM_FORMNAME) ? PaperRowOfId(ModelTables().papers, pub.dmPaperSize) : 0;
    case DI_ORIENTATION: return (pub.dmFields & DM_ORIENTATION) && pub.dmOrientation == DMORIENT_LANDSCAPE ? 1 : 0;
    case DI_ROTATE: return m.rotate180 == 2 ? 0 : 1;
    case DI_ZOOM: return p.zoomOn == 2 ? 0 : 1;
    case DI_ZOOM_PERCENT: return p.zoomPercent;
    case DI_CUTTER: return m.cutterUse == 2 ? 0 : 1;
    case DI_CUT_INTERVAL: return m.cutInterval;
    case DI_OVERLAY: return PositionOf(m.overlayMode, 1, 3);
    case DI_OVERLAY_LOGIC: return PositionOf(m.overlayLogic, 1, 4);
    case DI_RASTER: return p.rasterMode == 1 ? 1 : 0;
    default: return 0;
    }
}

// Allocated zeroed in the state's heap, so it lives as long as the heap does. The title is a
// resource id, and null is returned when allocation fails.
EXTPUSH* NewPush(UISTATE* s, WORD title)
{
    auto* e = static_cast<EXTPUSH*>(HeapAlloc(s->heap, HEAP_ZERO_MEMORY, sizeof(EXTPUSH)));
    if (e) {
        e->cbSize = sizeof(EXTPUSH);
        e->pTitle = reinterpret_cast<LPWSTR>(MAKEINTRESOURCEW(title));
    }
    return e;
}

// The paper's name is looked up but discarded; only the row's flags are used by callers.
PAPERROW CurrentPaperRow(const UISTATE* s)
{
    PAPERROW row{};
    std::string name;
    GetPaperRow(ModelTables().papers, &row, s->devMode.dmPublic.dmPaperSize, s->devMode, &name);
    return row;
}

void SetFlag(OPTITEM& item, DWORD flag, bool on)
{
    if (on)
        item.Flags |= flag;
    else
        item.Flags &= ~flag;
}

// The callback parameter's UserData carries the state. A null parameter or a state that
// ValidUiState rejects gives null.
UISTATE* StateOfParam(PCPSUICBPARAM p)
{
    auto* s = p ? reinterpret_cast<UISTATE*>(p->UserData) : nullptr;
    return ValidUiState(s) ? s : nullptr;
}

// The device-mode call without sheets.
LONG WithoutSheets(DOCUMENTPROPERTYHEADER* h)
{
    if (!h) return -1;
    // cbOut is set before any early return, so a size-only call reports it too.
    h->cbOut = kDevModeBytes;
    // Mode 0 or a missing output only asks for the size.
    if (h->fMode == 0 || !h->pdmOut) return kDevModeBytes;
    UISTATE* s = CreateUiState(h->hPrinter, h->pdmIn);
    if (!s) return -1;
    // A failed conversion leaves the output as it was and is the call's failure.
    const bool converted = !(h->fMode & (DM_UPDATE | DM_COPY)) || ConvertDevmodeOut(s->devMode, h->pdmIn, h->pdmOut);
    HeapDestroy(s->heap);  // no preset list was loaded
    return converted ? 1 : -1;
}

// The preset page is added first and the tree page only if that succeeded. Both results must be
// non-zero, or the state is released and -1 returned. DM_NOPERMISSION clears mayChange, which
// every callback checks.
LONG InitSheets(PPROPSHEETUI_INFO info, DOCUMENTPROPERTYHEADER* h)
{
    if (!h) return -1;
    UISTATE* s = CreateUiState(h->hPrinter, h->pdmIn);
    if (!s) return -1;
    s->mayChange = h->fMode & DM_NOPERMISSION ? FALSE : TRUE;
    COMPROPSHEETUI* c = BuildSheetDescriptor(s, CPSUI_PDLGPAGE_TREEVIEWONLY, FillDocumentTree);
    if (c) {
        c->pfnCallBack = DocumentTreeCallback;
        // If this allocation fails, the descriptor is added without this tab page.
        if (auto* page = static_cast<DLGPAGE*>(HeapAlloc(s->heap, HEAP_ZERO_MEMORY, sizeof(DLGPAGE)))) {
            page->cbSize = sizeof(DLGPAGE);
            page->pTabName = reinterpret_cast<LPWSTR>(MAKEINTRESOURCEW(kTabName));
            page->DlgTemplateID = DP_STD_TREEVIEWPAGE;
            c->pDlgPage = page;
            c->cDlgPage = 1;
        }
        // The sheet service is kept in the state before either page is added, and it is what adds
        // the tree page.
        s->sheetService = info->pfnComPropSheet;
        s->sheetHandle = info->hComPropSheet;
        s->pageResults[0] = AddDocumentPresetPage(s);
        if (s->pageResults[0])
            s->pageResults[1] = s->sheetService(s->sheetHandle, CPSFUNC_ADD_PCOMPROPSHEETUIW, LPARAM(c), 0);
    }
    if (!c || !s->pageResults[0] || !s->pageResults[1]) {
        ReleaseUiState(s);
        return -1;
    }
    // Enabling and icons are set from the starting device mode before the sheet shows.
    RefreshDocumentItems(s, c->pOptItem, c->cOptItem);
    info->UserData = reinterpret_cast<ULONG_PTR>(s);
    return 1;
}

}  // namespace

// When items is null only FillTreeRows' count is returned. Otherwise each typed item gets its
// ranges and current selection, and paper and overlay also get a push button. A failed button
// allocation makes the whole fill return 0.
WORD FillDocumentTree(UISTATE* s, OPTITEM* items, OPTTYPE* types, WORD* typeCount)
{
    const WORD n = FillTreeRows(s, kDocumentRows, std::size(kDocumentRows), items, types, typeCount);
    if (!items || !n) return n;
    for (WORD i = 0; i < n; ++i) {
        OPTITEM& it = items[i];
        if (!it.pOptType) continue;
        SetRanges(it);
        it.Sel = SelectionOf(s, WORD(it.UserData));
        // The paper button calls EditCustomPaper, while the overlay button opens OverlayDlgProc
        // with its own dialog template.
        if (it.UserData == DI_PAPER) {
            it.pExtPush = NewPush(s, kUserPaperButton);
            if (!it.pExtPush) return 0;
            it.pExtPush->pfnCallBack = EditCustomPaper;
            it.Flags |= OPTIF_EXT_IS_EXTPUSH;
        } else if (it.UserData == DI_OVERLAY) {
            it.pExtPush = NewPush(s, kOverlayButton);
            if (!it.pExtPush) return 0;
            it.pExtPush->Flags = EPF_PUSH_TYPE_DLGPROC;
            it.pExtPush->DlgProc = OverlayDlgProc;
            it.pExtPush->DlgTemplateID = kOverlayDialog;
            it.Flags |= OPTIF_EXT_IS_EXTPUSH;
        }
    }
    return n;
}

// Writes each item's Sel into the working device mode; items with other codes are ignored.
void ApplyDocumentItems(UISTATE* s, OPTITEM* items, WORD count)
{
    DEVMODEW& pub = s->devMode.dmPublic;
    DMEXTRA_MAIN& m = s->devMode.main;
    DMEXTRA_PALETTE& p = s->devMode.palette;
    for (WORD i = 0; i < count; ++i) {
        const OPTITEM& it = items[i];
        const LONG sel = it.Sel;
        const bool first = sel == 0;
        switch (it.UserData) {
        case DI_COPIES: pub.dmCopies = SHORT(sel); break;
        case DI_PAPER:
            // An out-of-range selection keeps the previous paper.
            if (sel < 0 || sel >= s->paperCount) break;
            pub.dmFields |= kPaperFields;
            // The paper id comes from the state's list by position, and SetPaperFields then fills
            // the fields that depend on it.
            pub.dmPaperSize = SHORT(s->paperIds[sel]);
            SetPaperFields(ModelTables().papers, &s->devMode);
            break;
        case DI_ORIENTATION:
            pub.dmFields |= DM_ORIENTATION;
            pub.dmOrientation = sel == 1 ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
            break;
        case DI_ROTATE: m.rotate180 = first ? 2 : 1; break;
        case DI_ZOOM: p.zoomOn = first ? 2 : 1; break;
        case DI_ZOOM_PERCENT: p.zoomPercent = WORD(sel); break;
        case DI_CUTTER: m.cutterUse = first ? 2 : 1; break;
        case DI_CUT_INTERVAL: m.cutInterval = WORD(sel); break;
        // The +1 undoes PositionOf: selection 2 stores overlayMode 3.
        case DI_OVERLAY: m.overlayMode = WORD(sel + 1); break;
        case DI_OVERLAY_LOGIC: m.overlayLogic = WORD(sel + 1); break;
        case DI_RASTER: p.rasterMode = first ? 2 : 1; break;
        default: break;
        }
    }
}

// Only items whose code has a case below are marked OPTIF_CHANGED; the rest reach default and skip
// the mark.
BOOL RefreshDocumentItems(UISTATE* s, OPTITEM* items, WORD count)
{
    BOOL visited = FALSE;
    const DMEXTRA_MAIN& m = s->devMode.main;
    // Only cutter option 2 enables the cutter rows.
    const bool cutter = s->properties.cutterOption == 2;
    for (WORD i = 0; i < count; ++i) {
        OPTITEM& it = items[i];
        const ULONG_PTR code = it.UserData;
        if (code >= DI_COPIES && code <= DI_OVERLAY_LOGIC) visited = TRUE;
        switch (code) {
        // A caller without permission changes nothing, so neither dialog behind a button opens.
        case DI_PAPER:
            SetFlag(it, OPTIF_EXT_DISABLED, !s->mayChange || !(CurrentPaperRow(s).flags & PRF_USER_DEFINED));
            break;
        case DI_ORIENTATION: {
            // With a turned feed the icons swap, so portrait shows the landscape picture and the
            // reverse.
            const bool turned = (CurrentPaperRow(s).flags & PRF_FEED_MASK) == PRF_FEED_TURNED;
            it.pOptType->pOptParam[0].IconID = turned ? kLandscapeIcon : kPortraitIcon;
            it.pOptType->pOptParam[1].IconID = turned ? kPortraitIcon : kLandscapeIcon;
            break;
        }
        // Zoom percent is usable only while zoomOn is 2, which is the first choice of DI_ZOOM.
        case DI_ZOOM_PERCENT: SetFlag(it, OPTIF_DISABLED, s->devMode.palette.zoomOn != 2); break;
        case DI_CUTTER: SetFlag(it, OPTIF_DISABLED, !cutter); break;
        // The cut interval needs both the cutter option and cutterUse 2.
        case DI_CUT_INTERVAL: SetFlag(it, OPTIF_DISABLED, !cutter || m.cutterUse != 2); break;
        // Overlay mode 1 is selection 0, which has no dialog to open.
        case DI_OVERLAY: SetFlag(it, OPTIF_EXT_DISABLED, !s->mayChange || m.overlayMode == 1); break;
        case DI_OVERLAY_LOGIC: SetFlag(it, OPTIF_DISABLED, m.overlayMode != 2); break;
        default: continue;
        }
        it.Flags |= OPTIF_CHANGED;
    }
    return visited;
}

extern "C" LONG DocumentTreeCallback(PCPSUICBPARAM p)
{
    UISTATE* s = StateOfParam(p);
    if (!s) return CPSUICB_ACTION_NONE;
    // Kept on every call so later dialogs, such as the custom paper editor, open over the current
    // sheet window.
    s->sheetWindow = p->hDlg;
    // About is handled before the permission check, so it works for callers without permission.
    if (p->Reason == CPSUICB_REASON_ABOUT) {
        hxt::ui::ShowAboutBox(p->hDlg, s->driverName);
        return CPSUICB_ACTION_NONE;
    }
    if (!s->mayChange) return CPSUICB_ACTION_NONE;
    switch (p->Reason) {
    case CPSUICB_REASON_SEL_CHANGED:
    case CPSUICB_REASON_ECB_CHANGED:
        if (!p->pCurItem) return CPSUICB_ACTION_NONE;
        // Only the changed item is applied, but every item is refreshed. If the refresh visited a
        // coded item, the current item is marked changed as well.
        ApplyDocumentItems(s, p->pCurItem, 1);
        if (RefreshDocumentItems(s, p->pOptItem, p->cOptItem)) p->pCurItem->Flags |= OPTIF_CHANGED;
        return CPSUICB_ACTION_OPTIF_CHANGED;
    // The device mode was already updated on each change, so applying only reports success.
    case CPSUICB_REASON_APPLYNOW: p->Result = CPSUI_OK; return CPSUICB_ACTION_ITEMS_APPLIED;
    case CPSUICB_REASON_ITEMS_REVERTED:
        // Reverted items carry their restored Sel, so all of them are applied again.
        ApplyDocumentItems(s, p->pOptItem, p->cOptItem);
        RefreshDocumentItems(s, p->pOptItem, p->cOptItem);
        return CPSUICB_ACTION_OPTIF_CHANGED;
    default: return CPSUICB_ACTION_NONE;
    }
}

// Only a user-defined paper whose slot is below kCustomPaperSlots opens the editor. Every path
// returns REINIT_ITEMS so the tree is rebuilt from the state.
extern "C" LONG EditCustomPaper(PCPSUICBPARAM p)
{
    UISTATE* s = StateOfParam(p);
    if (!s) return CPSUICB_ACTION_NONE;
    if (p->hDlg) s->sheetWindow = p->hDlg;
    if (!s->mayChange) return CPSUICB_ACTION_NONE;
    const auto& table = ModelTables().papers;
    const int position = PaperRowOfId(table, s->devMode.dmPublic.dmPaperSize);
    const DWORD slot = table.rows[size_t(position)].flags & PRF_SLOT_MASK;
    if (slot >= DWORD(kCustomPaperSlots) || !(table.rows[size_t(position)].flags & PRF_USER_DEFINED))
        return CPSUICB_ACTION_REINIT_ITEMS;
    InitCustomPaperDlg(&s->customPaper, s->devMode.main.customPaper[slot], s->driverName, s->helpFile);
    // On OK the edited slot goes into the device mode, the paper list entry is renamed, and the
    // paper fields are recomputed.
    if (EditCustomPaperSlot(s->sheetWindow, &s->customPaper) == IDOK) {
        if (OPTITEM* paper = TreeItem(s, DI_PAPER)) paper->Flags |= OPTIF_CHANGED;
        s->devMode.main.customPaper[slot] = s->customPaper.slot;
        if (position < s->paperCount) {
            // The entry is zeroed and refilled from the slot's ANSI name, at most 64 characters.
            std::memset(s->paperNames[position], 0, sizeof s->paperNames[position]);
            hxt::ui::AnsiToUnicode(s->paperNames[position], 64, s->customPaper.slot.paperName);
        }
        SetPaperFields(table, &s->devMode);
    }
    return CPSUICB_ACTION_REINIT_ITEMS;
}

extern "C" LONG DrvDocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam)
{
    // A null info means the call without sheets, with the header passed in lParam.
    if (!info) return WithoutSheets(reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam));
    auto* h = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info->lParamInit);
    // Init comes before the state check, because InitSheets is what creates the state.
    if (info->Reason == PROPSHEETUI_REASON_INIT) return InitSheets(info, h);
    auto* s = reinterpret_cast<UISTATE*>(info->UserData);
    if (!ValidUiState(s)) return -1;
    switch (info->Reason) {
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
        return FillSheetHeader(reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam), h ? h->pszPrinterName : s->printerName);
    case PROPSHEETUI_REASON_DESTROY: return DestroySheet(info, s);
    case PROPSHEETUI_REASON_SET_RESULT: {
        auto* r = reinterpret_cast<SETRESULT_INFO*>(lParam);
        if (!r) return -1;
        // The output is written only on OK, in update or copy mode, and when an output exists.
        if (r->Result == CPSUI_OK && h && (h->fMode & (DM_UPDATE | DM_COPY)) && h->pdmOut)
            ConvertDevmodeOut(s->devMode, h->pdmIn, h->pdmOut);
        info->Result = ULONG_PTR(r->Result);
        return 1;
    }
    default: return -1;
    }
}

extern "C" LONG DrvDocumentProperties(HWND window, HANDLE printer, LPWSTR deviceName, PDEVMODEW out, PDEVMODEW in,
                                      DWORD mode)
{
    // Mode 0 or a missing output returns the size needed.
    if (mode == 0 || !out) return kDevModeBytes;
    DOCUMENTPROPERTYHEADER h{};
    h.cbSize = sizeof h;
    h.hPrinter = printer;
    h.pszPrinterName = deviceName;
    h.pdmIn = in;
    h.pdmOut = out;
    h.cbOut = kDevModeBytes;
    h.fMode = mode;
    // Without DM_PROMPT the sheets path is skipped: a non-negative result becomes IDOK and a
    // negative one is passed on.
    if (!(mode & DM_PROMPT)) {
        const LONG r = DrvDocumentPropertySheets(nullptr, LPARAM(&h));
        return r < 0 ? r : IDOK;
    }
    DWORD result = 0;
    CallCommonPropertySheet(window, DrvDocumentPropertySheets, LPARAM(&h), &result);
    const LONG r = LONG(result);
    // A positive sheet result becomes IDOK, 0 becomes IDCANCEL, and a negative value passes
    // through unchanged.
    return r > 0 ? IDOK : r == 0 ? IDCANCEL : r;
}

extern "C" LONG DrvAdvancedDocumentProperties(HWND window, HANDLE printer, LPWSTR deviceName, PDEVMODEW out,
                                              PDEVMODEW in)
{
    // A missing output returns the size needed, as DrvDocumentProperties does.
    if (!out) return kDevModeBytes;
    // Only OK wrote the output: a cancelled sheet is not reported as done.
    return DrvDocumentProperties(window, printer, deviceName, out, in, DM_COPY | DM_PROMPT | DM_ADVANCED) == IDOK ? 1 : 0;
}
