// The preset editor's record and its store step: the entry being edited, the entry as it was,
// and the preset list an edited entry goes into.
#pragma once

#include "presets.h"
#include "uistate.h"
#include "win/types.h"

// What a caller hands the editor and gets back.
struct PRESETEDITBLOCK {
    AUTOPALETTEITEM editEntry;
    AUTOPALETTEITEM originalEntry;
    PRESETLIST* presets;
    AUTOPALETTEITEM* entries;
    DWORD hostedEdit;
    DWORD entryStored;
    LPWSTR helpFile;
};

// Preset icons: the preset's id is the resource id of its icon.
constexpr SHORT kFirstPresetIcon = 1100;
constexpr SHORT kLastPresetIcon = 1152;

// A new editor record on a heap of its own (block copied when given); none when the heap, the
// record or the printer's PRINTER_INFO_2 cannot be had.
UISTATE* CreateEditorState(HANDLE printer, const PRESETEDITBLOCK* block);
void DestroyEditorState(UISTATE* editor);

// Puts an edited entry into the editor's preset list: 1 when the page may close, 0 when the
// apply must be refused (a reserved title, an overwrite declined, or a full list).
int StoreEditedEntry(HWND window, UISTATE* editor);

// Position of a preset's icon in the icon list (1100 to 1152); 0 for an id outside it.
int PresetIconIndex(SHORT id);
// The title page read back: the title and description converted into their ANSI fields, each
// cut to end with a NUL inside its field (never inside a double-byte character), and the
// icon id bounded to the icon list.
void ReadTitleFields(AUTOPALETTEITEM& entry, LPCWSTR title, LPCWSTR description, LONG iconId);
