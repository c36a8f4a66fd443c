/*
 * Builds the common property sheet descriptor for one option tree. Every block comes zero-filled
 * from the open's private heap, so the heap's destruction frees the paper list, option parameters,
 * items and descriptor together. A tree filler runs twice: first with null buffers to count items
 * and option types, then with buffers sized from those counts. A different item count on the
 * second pass fails the build. Paper-option rows take one option per paper, so the paper list is
 * built before the filler runs.
 */
#include "sheets.h"

#include <cstring>
#include <string>

#include "dialog_helpers.h"
#include "modeltables.h"
#include "papertables.h"
#include "win/kernel.h"
#include "win/module.h"

namespace {

constexpr WORD kSheetIcon = 64026;

// A zero size still asks for one byte, so an empty list gets a non-null pointer and passes the
// null checks.
void* Take(UISTATE* s, size_t bytes) { return HeapAlloc(s->heap, HEAP_ZERO_MEMORY, bytes ? bytes : 1); }

bool BuildPaperList(UISTATE* s)
{
    const auto& rows = ModelTables().papers.rows;
    WORD n = 0;
    while (n < rows.size() && rows[n].id >= 0) ++n;
    s->paperNames = static_cast<WCHAR(*)[64]>(Take(s, size_t(n) * sizeof(WCHAR[64])));
    s->paperIds = static_cast<WORD*>(Take(s, size_t(n) * sizeof(WORD)));
    s->paperZero = static_cast<WORD*>(Take(s, size_t(n) * sizeof(WORD)));
    // Nothing is freed on failure, because the blocks stay on the open's heap until it is
    // destroyed.
    if (!s->paperNames || !s->paperIds || !s->paperZero) return false;
    for (WORD i = 0; i < n; ++i) {
        PAPERROW row{};
        std::string name;
        // Each paper's name goes through LoadStringOrText into its 64-character slot, and its id
        // is stored at the same index.
        GetPaperRow(ModelTables().papers, &row, rows[i].id, s->devMode, &name);
        hxt::ui::LoadStringOrText(hxt::ui::HelperModule(), row.name, s->paperNames[i], 64);
        s->paperIds[i] = WORD(rows[i].id);
    }
    s->paperCount = n;
    return true;
}

}  // namespace

WORD FillTreeRows(UISTATE* s, const TREEROW* rows, size_t rowCount, OPTITEM* items, OPTTYPE* types,
                  WORD* typeCount)
{
    WORD item = 0, type = 0;
    for (size_t r = 0; r < rowCount; ++r) {
        const TREEROW& row = rows[r];
        // Skipped rows advance neither counter, so the counting and filling passes agree only when
        // extendedMode is the same in both.
        if ((row.flags & TRF_EXTENDED_ONLY) && !s->extendedMode) continue;
        // Null items marks the counting pass, in which only the counters move.
        if (items) {
            OPTITEM& it = items[item];
            it.cbSize = sizeof(OPTITEM);
            it.Level = row.level;
            it.pName = reinterpret_cast<LPWSTR>(MAKEINTRESOURCEW(row.name));
            it.UserData = row.code;
            it.HelpIndex = row.help;
            it.DMPubID = row.dmPubId;
            if (row.optionCount == 0) {
                // Headers are collapsed unless marked expanded. Only rows with options get the
                // callback flag and an option type.
                it.Flags = row.flags & TRF_EXPANDED ? 0 : OPTIF_COLLAPSE;
            } else {
                it.Flags = OPTIF_CALLBACK | (row.flags & TRF_COLLAPSED ? OPTIF_COLLAPSE : 0) |
                           (row.flags & TRF_NO_GROUPBOX_NAME ? OPTIF_NO_GROUPBOX_NAME : 0);
                // Example: a paper-options row with 12 papers in the list gets Count 12 and 12
                // parameters. Each parameter names one paper and all share the icon in pairs[1].
                const WORD count = row.optionCount == kPaperOptions ? s->paperCount : row.optionCount;
                auto* params = static_cast<OPTPARAM*>(Take(s, size_t(count) * sizeof(OPTPARAM)));
                if (!params) return 0;
                for (WORD k = 0; k < count; ++k) {
                    params[k].cbSize = sizeof(OPTPARAM);
                    if (row.optionCount == kPaperOptions) {
                        params[k].pData = s->paperNames[k];
                        params[k].IconID = row.pairs[1];
                    } else if (k < kTreeRowPairs && row.pairs[2 * k] != kTreeRowEnd) {
                        params[k].pData = row.pairs[2 * k] ? reinterpret_cast<LPWSTR>(MAKEINTRESOURCEW(row.pairs[2 * k]))
                                                           : nullptr;
                        params[k].IconID = row.pairs[2 * k + 1];
                    }
                }
                // types is indexed by the type counter, which moves only for rows with options.
                // This matches the size taken from the counting pass.
                OPTTYPE& t = types[type];
                t.cbSize = sizeof(OPTTYPE);
                t.Type = row.type;
                t.Count = count;
                t.pOptParam = params;
                it.pOptType = &t;
            }
        }
        ++item;
        if (row.optionCount) ++type;
    }
    if (typeCount) *typeCount = type;
    return item;
}

COMPROPSHEETUI* BuildSheetDescriptor(UISTATE* s, PDLGPAGE kind, TREEFILLER filler)
{
    if (!ValidUiState(s) || !filler) return nullptr;
    if (!BuildPaperList(s)) return nullptr;
    // The preset list is loaded once per state and kept for later builds.
    if (!s->presets) s->presets = LoadPresetList(s->printer);
    if (!s->presets) return nullptr;

    auto* c = static_cast<COMPROPSHEETUI*>(Take(s, sizeof(COMPROPSHEETUI)));
    if (!c) return nullptr;
    c->cbSize = sizeof(COMPROPSHEETUI);
    // Update permission is offered only when the state allows changes.
    c->Flags = CPSUIF_ABOUT_CALLBACK | (s->mayChange ? CPSUIF_UPDATE_PERMISSION : 0);
    c->hInstCaller = SheetModule();
    c->pCallerName = s->driverName;
    c->pOptItemName = s->driverName;
    c->UserData = reinterpret_cast<ULONG_PTR>(s);
    // The help path is allocated on the state's heap and kept on the state as well as on the
    // descriptor.
    s->helpFile = GetHelpFilePath(s->printer, s->heap);
    c->pHelpFile = s->helpFile;
    c->pDlgPage = kind;
    c->IconID = kSheetIcon;
    c->CallerVersion = 0x400;

    WORD typeCount = 0;
    // Counting pass. No items means no sheet.
    const WORD count = filler(s, nullptr, nullptr, &typeCount);
    if (!count) return nullptr;
    auto* items = static_cast<OPTITEM*>(Take(s, size_t(count) * sizeof(OPTITEM)));
    auto* types = static_cast<OPTTYPE*>(Take(s, size_t(typeCount) * sizeof(OPTTYPE)));
    // The filling pass must give the same count. Parameters it has already taken stay on the heap
    // if it fails.
    if (!items || !types || filler(s, items, types, &typeCount) != count) return nullptr;
    c->pOptItem = items;
    c->cOptItem = count;
    // Stored so that TreeItem can find items by their code.
    s->sheet = c;
    return c;
}

HINSTANCE SheetModule()
{
    // The helper module is used when there is one. Otherwise the running program's own image is
    // used, fetched without changing its reference count.
    if (HINSTANCE m = hxt::ui::HelperModule()) return m;
    HMODULE program = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, nullptr, &program);
    return reinterpret_cast<HINSTANCE>(program);
}

OPTITEM* TreeItem(UISTATE* s, WORD code)
{
    if (!s->sheet) return nullptr;
    // Linear search on UserData, where the first match wins. Before a descriptor is built, nothing
    // is found.
    for (WORD i = 0; i < s->sheet->cOptItem; ++i)
        if (s->sheet->pOptItem[i].UserData == code) return &s->sheet->pOptItem[i];
    return nullptr;
}

LONG FillSheetHeader(PROPSHEETUI_INFO_HEADER* h, LPWSTR title)
{
    if (!h) return -1;
    h->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
    h->pTitle = title;
    h->hInst = SheetModule();
    h->IconID = kSheetIcon;
    return 1;
}

BOOL ReleaseUiState(UISTATE* s)
{
    if (!s) return FALSE;
    // The caption is copied first, because driverName lives on the heap that DestroyUiState frees.
    const std::u16string caption = s->driverName ? s->driverName : u"";
    if (DestroyUiState(s)) return TRUE;
    hxt::ui::ShowMessage(nullptr, kPresetsNotSaved, nullptr, MB_OK | MB_ICONWARNING, caption.c_str());
    return FALSE;
}

LONG DestroySheet(PPROPSHEETUI_INFO info, UISTATE* s)
{
    const BOOL saved = ReleaseUiState(s);
    // The state is released even when the save fails, and UserData is cleared so the page set
    // keeps no pointer to it.
    info->UserData = 0;
    return saved ? 1 : -1;
}
