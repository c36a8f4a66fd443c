/*
 * Creates and destroys the preset editor's record and stores an edited entry into the editor's
 * preset list. Each record lives on a heap of its own, so destroying that heap frees the record
 * and its copy of the driver name together. StoreEditedEntry uses the list's add and replace
 * operations and turns their results into "may close" (1) or "refuse the apply" (0), asking the
 * user before an overwrite.
 */
#include "preseteditor.h"

#include <cstring>
#include <vector>

#include "dialog_helpers.h"
#include "printerstore.h"
#include "win/kernel.h"
#include "win/spool.h"
#include "win/user.h"

namespace {

constexpr UINT kAskOverwrite = 30003;
constexpr UINT kReservedTitle = 30002;
constexpr UINT kListFull = 30010;

}  // namespace

UISTATE* CreateEditorState(HANDLE printer, const PRESETEDITBLOCK* block)
{
    // A growable private heap: everything the record needs is allocated here, and HeapDestroy
    // releases it all at once.
    HANDLE heap = HeapCreate(0, kUiHeapInitial, 0);
    if (!heap) return nullptr;
    auto* e = static_cast<UISTATE*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(UISTATE)));
    std::vector<BYTE> info;
    if (!e || !GetPrinterInfo2(printer, info)) {
        HeapDestroy(heap);
        return nullptr;
    }
    e->self = e->selfAgain = e;
    e->printer = printer;
    e->heap = heap;
    e->mayChange = TRUE;
    if (block) {
        e->editEntry = block->editEntry;
        e->originalEntry = block->originalEntry;
        e->editPresets = block->presets;
        e->editEntries = block->entries;
        e->hostedEdit = block->hostedEdit ? TRUE : FALSE;
        e->entryStored = block->entryStored ? TRUE : FALSE;
        e->helpFile = block->helpFile;
    }
    const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
    const std::u16string driver = pi->pDriverName ? pi->pDriverName : u"";
    // The driver name is copied onto the record's heap, so it dies with the record; a printer
    // without a driver name gives an empty text.
    e->driverName = static_cast<LPWSTR>(HeapAlloc(heap, HEAP_ZERO_MEMORY, (driver.size() + 1) * sizeof(WCHAR)));
    if (!e->driverName) {
        HeapDestroy(heap);
        return nullptr;
    }
    std::memcpy(e->driverName, driver.c_str(), (driver.size() + 1) * sizeof(WCHAR));
    return e;
}

void DestroyEditorState(UISTATE* editor)
{
    // A pointer that fails the check is ignored, so nothing is freed twice through a stale record.
    if (ValidUiState(editor)) HeapDestroy(editor->heap);
}

int StoreEditedEntry(HWND window, UISTATE* e)
{
    if (!ValidUiState(e)) return 0;
    // An entry left byte for byte as it was needs no store, and the page may close.
    if (std::memcmp(&e->editEntry, &e->originalEntry, sizeof e->editEntry) == 0) return 1;
    if (!e->editPresets) return 0;
    LONG result = 0;
    // Position -1 appends at the list's end; the returned array is kept as the editor's view of
    // the entries.
    e->editEntries = AddPreset(e->editPresets, e->editEntry, -1, &result);
    WCHAR title[64];
    hxt::ui::AnsiToUnicode(title, 64, e->editEntry.title);
    switch (result) {
    case PRESET_EXISTS:
        // The user's title, converted to wide text, goes into the question; any answer but Yes
        // refuses the apply and leaves the list unchanged.
        if (hxt::ui::ShowMessage(window, kAskOverwrite, title, MB_ICONQUESTION | MB_YESNO, e->driverName) != IDYES)
            return 0;
        e->editEntries = ReplacePreset(e->editPresets, e->editEntry, &result);
        // ReplacePreset answers the count on success, or a negative result when the name is a
        // built-in's or was not found.
        return result >= 0 ? 1 : 0;
    case PRESET_RESERVED:
        hxt::ui::ShowMessage(window, kReservedTitle, title, MB_ICONWARNING, e->driverName);
        return 0;
    case PRESET_LIST_FULL:
        // Nothing was stored: the sheet stays open with the edits in place.
        hxt::ui::ShowMessage(window, kListFull, nullptr, MB_ICONWARNING, e->driverName);
        return 0;
    default:
        // Any other refusal stored nothing: the page stays open.
        return result >= 0 ? 1 : 0;
    }
}

int PresetIconIndex(SHORT id)
{
    // Example: 1100 gives 0, 1152 gives 52; 1099 or 1153 also give 0, the same as the first icon.
    return id >= kFirstPresetIcon && id <= kLastPresetIcon ? id - kFirstPresetIcon : 0;
}

void ReadTitleFields(AUTOPALETTEITEM& entry, LPCWSTR title, LPCWSTR description, LONG iconId)
{
    // The fields are zeroed first, so every byte after the converted text is NUL.
    std::memset(entry.title, 0, sizeof entry.title);
    std::memset(entry.description, 0, sizeof entry.description);
    hxt::ui::UnicodeToAnsi(entry.title, sizeof entry.title, title);
    hxt::ui::UnicodeToAnsi(entry.description, sizeof entry.description, description);
    // A value outside the SHORT range becomes 0, which maps to index 0; the stored id therefore
    // always lies in 1100 to 1152. Example: 70000 gives 1100, 1105 stays 1105.
    entry.id = SHORT(kFirstPresetIcon + PresetIconIndex(SHORT(iconId >= -32768 && iconId <= 32767 ? iconId : 0)));
}
