// The preset list: built-in presets of the model tables and the user's own, kept in the
// printer data, edited in memory, exchanged one at a time as .apf files.
#pragma once

#include <string>
#include <vector>

#include "common/devmode.h"
#include "win/commdlg.h"
#include "win/types.h"

// Results of the list operations.
constexpr LONG PRESET_RESERVED = -1;   // the name is a built-in preset's
constexpr LONG PRESET_EXISTS = -2;     // a user preset of that name exists
constexpr LONG PRESET_NOT_FOUND = -3;  // no preset of that name
constexpr LONG PRESET_NO_FILE = -4;    // file dialog cancelled, or the file cannot be read or written
constexpr LONG PRESET_LIST_FULL = -5;  // every place of this open is taken

constexpr LONG kPresetRoom = 32;  // presets that can be added in one open
constexpr DWORD kPresetFileSize = sizeof(AUTOPALETTEITEM);

struct PRESETLIST {
    HANDLE printer;
    LONG count;
    LONG capacity;  // count at load + 32
    // capacity + 1 entries: the entry after the last has id -1, even in a full list.
    std::vector<AUTOPALETTEITEM> entries;
    bool changed;  // an edit since the load
    bool readOnly;  // the user may not write the printer's data: the list is shown, not edited
    // The user presets as they were stored at the load: what another program changed since is
    // told from what this open changed when the list is saved.
    std::vector<AUTOPALETTEITEM> stored;
    // File dialog state kept between dialogs.
    OPENFILENAMEW ofn;
    WCHAR fileName[512];
    std::u16string filter;  // pairs of NUL-ended texts
    std::u16string defaultExtension;
    std::u16string folder;  // of the last file chosen
};

// The list as stored (built-ins only, in table order, without printer data); none without memory.
PRESETLIST* LoadPresetList(HANDLE printer);
// With save, writes the stored form: this list's edits merged, under the store's lock, into
// the store as it is now, so that presets another program saved meanwhile are kept. Always
// frees the list. FALSE when a write failed.
BOOL SavePresetList(PRESETLIST* list, BOOL save);

// Each returns the entry array and sets *result: the new count (add, delete), the count
// (replace), the target position (move), or one of the results above.
AUTOPALETTEITEM* AddPreset(PRESETLIST* list, const AUTOPALETTEITEM& entry, LONG position, LONG* result);
AUTOPALETTEITEM* DeletePreset(PRESETLIST* list, const AUTOPALETTEITEM& entry, LONG* result);
AUTOPALETTEITEM* ReplacePreset(PRESETLIST* list, const AUTOPALETTEITEM& entry, LONG* result);
AUTOPALETTEITEM* MovePreset(PRESETLIST* list, LONG source, LONG target, LONG* result);

// Position of the entry of that name, -1 when none.
LONG FindPreset(const PRESETLIST* list, LPCWSTR name);
// True when the ANSI name is a built-in preset's.
bool IsBuiltinPresetName(const char* title);

// One preset from a file the user picks: the list's count, or PRESET_NO_FILE.
LONG ReadPresetFile(PRESETLIST* list, AUTOPALETTEITEM* entry, HWND owner, LPCWSTR caption);
// One preset into a file the user picks: the list's count (also when the dialog is cancelled),
// PRESET_RESERVED for a built-in preset, PRESET_NO_FILE when the file cannot be written.
LONG WritePresetFile(PRESETLIST* list, const AUTOPALETTEITEM& entry, HWND owner, LPCWSTR caption);

// Terminates both texts and replaces every setting that names no row of its table by the
// first built-in preset's value.
void SanitizePreset(AUTOPALETTEITEM& entry);
