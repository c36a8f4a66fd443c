/*
 * Runs the device property sheet through the common property sheet service. On its init reason,
 * DrvDevicePropertySheets creates a UISTATE for the printer and adds the device tree page, then
 * the saved-settings page, then the utility page. Each page is added only when the one before it
 * succeeded, and the state is kept in info->UserData for later reasons. DeviceTreeCallback copies
 * the user's choices into the state's PRINTERPROPERTIES and writes them on apply. The set-result
 * reason writes them again when the sheet closes with OK. PrinterProperties opens the sheet and
 * makes it read-only when the printer's data can't be written.
 */
#include "devicesheet.h"

#include <cstring>
#include <iterator>

#include "dialog_helpers.h"
#include "win/module.h"
#include "presetsheets.h"
#include "printerstore.h"
#include "sheets.h"
#include "utilitypage.h"
#include "win/kernel.h"
#include "win/spool.h"
#include "win/user.h"

namespace {

constexpr WORD kTextYes = 9000, kTextNo = 9001;
constexpr WORD kTextNoCutter = 10000, kTextAutoCutter = 10001;
constexpr WORD kTitleUtility = 13006;

// Turns a string id into a resource pseudo-pointer, so the sheet loads the title from the module
// by id.
LPWSTR Text(WORD id) { return MAKEINTRESOURCEW(id); }

// The device tree: the print-command section (extended mode only), then the device options.
const TREEROW kDeviceRows[] = {
    {21000, 1, 0, WORD(kItemPrintCommand), 1000, 0, 0, TRF_EXTENDED_ONLY, {kTreeRowEnd}},
    {21001, 2, 0, WORD(kItemHeadShading), 1001, 2, TVOT_2STATES, TRF_EXTENDED_ONLY, {kTextYes, 0, kTextNo, 0, kTreeRowEnd}},
    {21100, 1, 0, 0, 1100, 0, 0, TRF_EXPANDED, {kTreeRowEnd}},
    {21101, 2, 0, WORD(kItemCutterOption), 1101, 2, TVOT_LISTBOX, 0, {kTextNoCutter, 0, kTextAutoCutter, 0, kTreeRowEnd}},
};

// The rows' items with their selections from the open's PRINTERPROPERTIES.
WORD FillDeviceTree(UISTATE* s, OPTITEM* items, OPTTYPE* types, WORD* typeCount)
{
    const WORD n = FillTreeRows(s, kDeviceRows, std::size(kDeviceRows), items, types, typeCount);
    // With null items only the row count is returned.
    for (WORD i = 0; items && i < n; ++i) {
        // A headShadingOn of 2 selects the first choice, anything else the second.
        // ApplyDeviceItems maps choice 0 back to 2, so the value round-trips. The cutter works the
        // other way: 2 selects the second choice.
        if (items[i].UserData == kItemHeadShading) items[i].Sel = s->properties.headShadingOn == 2 ? 0 : 1;
        if (items[i].UserData == kItemCutterOption) items[i].Sel = s->properties.cutterOption == 2 ? 1 : 0;
    }
    return n;
}

LONG_PTR AddUtilityPage(UISTATE* s)
{
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.dwFlags = PSP_USETITLE;
    page.hInstance = SheetModule();
    page.pszTemplate = MAKEINTRESOURCEW(kUtilityDialog);
    page.pszTitle = Text(kTitleUtility);
    page.pfnDlgProc = UtilityDlgProc;
    // The state reaches the utility page's dialog procedure through lParam. The service's result
    // above 0 counts as the page added.
    page.lParam = reinterpret_cast<LPARAM>(s);
    return s->sheetService(s->sheetHandle, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&page), 0);
}

UISTATE* StateOf(PPROPSHEETUI_INFO info)
{
    auto* s = reinterpret_cast<UISTATE*>(info->UserData);
    // Anything that fails ValidUiState, such as UserData before init, gives null, and the caller
    // answers -1.
    return ValidUiState(s) ? s : nullptr;
}

LONG Init(PPROPSHEETUI_INFO info)
{
    const auto* header = reinterpret_cast<const DEVICEPROPERTYHEADER*>(info->lParamInit);
    if (!header || !header->hPrinter) return -1;
    UISTATE* s = CreateUiState(header->hPrinter, nullptr);
    if (!s) return -1;
    // Without permission the callback ignores every reason but About.
    s->mayChange = (header->Flags & DPS_NOPERMISSION) ? FALSE : TRUE;
    s->sheetService = info->pfnComPropSheet;
    s->sheetHandle = info->hComPropSheet;
    COMPROPSHEETUI* cps = BuildSheetDescriptor(s, CPSUI_PDLGPAGE_PRINTERPROP, FillDeviceTree);
    if (cps) cps->pfnCallBack = DeviceTreeCallback;
    bool added = false;
    if (cps && s->sheetService) {
        LONG error = 0;
        s->pageResults[0] = s->sheetService(s->sheetHandle, CPSFUNC_ADD_PCOMPROPSHEETUIW, reinterpret_cast<LPARAM>(cps),
                                            reinterpret_cast<LPARAM>(&error));
        if (s->pageResults[0] > 0) s->pageResults[1] = AddDevicePresetPage(s);
        if (s->pageResults[1] > 0) s->pageResults[2] = AddUtilityPage(s);
        // All three pages must report above zero. Otherwise the state is released and init answers
        // -1, leaving UserData unset.
        added = s->pageResults[0] > 0 && s->pageResults[1] > 0 && s->pageResults[2] > 0;
    }
    if (!added) {
        ReleaseUiState(s);
        return -1;
    }
    // Later reasons find the state here through StateOf.
    info->UserData = reinterpret_cast<ULONG_PTR>(s);
    return 1;
}

}  // namespace

void ApplyDeviceItems(UISTATE* s, OPTITEM* items, WORD count)
{
    for (WORD i = 0; i < count; ++i) {
        const OPTITEM& it = items[i];
        if (it.UserData == kItemHeadShading) s->properties.headShadingOn = it.Sel == 0 ? 2 : 1;
        if (it.UserData == kItemCutterOption) s->properties.cutterOption = it.Sel == 0 ? 1 : 2;
    }
}

LONG DeviceTreeCallback(PCPSUICBPARAM p)
{
    auto* s = p ? reinterpret_cast<UISTATE*>(p->UserData) : nullptr;
    if (!ValidUiState(s)) return CPSUICB_ACTION_NONE;
    // The window is recorded on every callback, even for a read-only user.
    s->sheetWindow = p->hDlg;
    if (!s->mayChange && p->Reason != CPSUICB_REASON_ABOUT) return CPSUICB_ACTION_NONE;
    switch (p->Reason) {
    case CPSUICB_REASON_SEL_CHANGED:
    case CPSUICB_REASON_ECB_CHANGED:
        if (!p->pCurItem) return CPSUICB_ACTION_NONE;
        ApplyDeviceItems(s, p->pCurItem, 1);
        // The item is flagged changed so the service redraws it.
        p->pCurItem->Flags |= OPTIF_CHANGED;
        return CPSUICB_ACTION_OPTIF_CHANGED;
    case CPSUICB_REASON_APPLYNOW:
        ApplyDeviceItems(s, p->pOptItem, p->cOptItem);
        // Head shading is also copied into the device mode's main part before the properties are
        // written. The tree page, kept in pageResults[0], is then marked OK.
        s->devMode.main.headShadingPrint = s->properties.headShadingOn;
        WritePrinterProperties(s->printer, s->properties);
        s->sheetService(s->sheetHandle, CPSFUNC_SET_RESULT, s->pageResults[0], CPSUI_OK);
        return CPSUICB_ACTION_ITEMS_APPLIED;
    case CPSUICB_REASON_ITEMS_REVERTED: return CPSUICB_ACTION_OPTIF_CHANGED;
    case CPSUICB_REASON_ABOUT: hxt::ui::ShowAboutBox(p->hDlg, s->driverName); return CPSUICB_ACTION_NONE;
    default: return CPSUICB_ACTION_NONE;
    }
}

extern "C" LONG DrvDevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM parameter)
{
    if (!info) return -1;
    // Init is handled before StateOf because UserData holds no state yet.
    if (info->Reason == PROPSHEETUI_REASON_INIT) return Init(info);
    UISTATE* s = StateOf(info);
    if (!s) return -1;
    switch (info->Reason) {
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
        const auto* header = reinterpret_cast<const DEVICEPROPERTYHEADER*>(info->lParamInit);
        return FillSheetHeader(reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(parameter),
                               header && header->pszPrinterName ? header->pszPrinterName : s->printerName);
    }
    case PROPSHEETUI_REASON_DESTROY: return DestroySheet(info, s);
    case PROPSHEETUI_REASON_SET_RESULT: {
        const auto* r = reinterpret_cast<const SETRESULT_INFO*>(parameter);
        if (!r) return -1;
        info->Result = ULONG_PTR(r->Result);
        // A user who may not change the printer has nothing to write.
        if (r->Result == CPSUI_OK && s->mayChange) WritePrinterProperties(s->printer, s->properties);
        return 1;
    }
    default: return -1;
    }
}

extern "C" BOOL PrinterProperties(HWND window, HANDLE printer)
{
    // Flags start at 0 and the printer name is left null, so the info header falls back to the
    // state's printer name.
    DEVICEPROPERTYHEADER header{12, 0, printer, nullptr};
    const DWORD one = 1;
    // Write access is probed by storing a "Permission" value. If that fails, the sheet opens
    // without permission to change anything.
    if (SetPrinterDataW(printer, u"Permission", REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one) !=
        ERROR_SUCCESS)
        header.Flags |= DPS_NOPERMISSION;
    DWORD result = 1;
    // The last error is cleared, so a failure that sets none can be told apart and given
    // ERROR_MOD_NOT_FOUND below.
    SetLastError(0);
    const LONG shown = CallCommonPropertySheet(window, DrvDevicePropertySheets, reinterpret_cast<LPARAM>(&header), &result);
    if (shown < 0) {
        // No sheet was shown: not a success.
        if (!GetLastError()) SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    return result != 0 ? TRUE : FALSE;
}
