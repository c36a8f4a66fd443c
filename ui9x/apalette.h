// The saved-settings store of the Windows 95 driver: its built-in presets mixed with the
// user's in one list of entries in 16-bit global memory, read and written by the driver at a
// 16:16 address and by this module at a 32-bit one; stored under the printer's registry key.
#pragma once

#include <cstddef>

#include "common/devmode.h"
#include "win/commdlg.h"
#include "win/kernel.h"
#include "win/types.h"

#pragma pack(push, 1)
// One built-in preset of the driver; a negative id ends the rows.
struct APALETTEPRESET16 {
    SHORT id;           // also the icon id
    DWORD title;        // string id below 0x10000, else a 16:16 far pointer to ANSI text
    DWORD description;  // the same
    WORD settings[21];  // AUTOPALETTEITEM halftoneMode .. headShadingAdjust
};
#pragma pack(pop)
static_assert(sizeof(APALETTEPRESET16) == 52);
static_assert(offsetof(APALETTEPRESET16, title) == 2);
static_assert(offsetof(APALETTEPRESET16, description) == 6);
static_assert(offsetof(APALETTEPRESET16, settings) == 10);
static_assert(sizeof(AUTOPALETTEITEM) - offsetof(AUTOPALETTEITEM, halftoneMode) == 21 * sizeof(WORD));

constexpr WORD kPaletteRoom = 32;  // entries that can be added in one open

// One open of the store. It holds pointers and never leaves the process: the driver keeps
// it as a handle and reads the entries through block16.
struct APALETTE {
    CHAR printer[32];
    WORD count;     // entries in the list
    WORD capacity;  // count at open + 32
    DWORD block16;  // 16:16 address of the entry block
    AUTOPALETTEITEM* block32;
    OPENFILENAMEA fileDialog;  // points into the four fields below
    CHAR filter[64];
    CHAR fileName[256];
    CHAR initialFolder[256];
    CHAR defaultExtension[32];
    DWORD module;   // handed to the text lookup, not used by it
    HGLOBAL self;   // the record's own global block
    WORD rowCount;  // preset rows before the ending row
    // The user presets as the store held them at open (loadedCount entries in a global block
    // of their own): a save merges this open's edits into what other programs saved since.
    HGLOBAL loaded;
    WORD loadedCount;
    // The rowCount + 1 preset rows follow the record.
};

// The preset rows kept behind the record.
APALETTEPRESET16* PaletteRows(APALETTE* palette);
const APALETTEPRESET16* PaletteRows(const APALETTE* palette);
// True when the title is a preset row's (case-sensitive).
bool IsBuiltinTitle(const APALETTE* palette, const char* title);

// The text of a string id of this module (below 0x10000) or at a 16:16 far pointer, cut to
// end with a NUL inside `size` bytes; empty when neither gives a text.
void LoadTextOrFar(DWORD module, DWORD value, char* out, size_t size);

// Preset-list results shared with the printer interface.
constexpr SHORT kPresetReserved = -1;
constexpr SHORT kPresetExists = -2;
constexpr SHORT kPresetNotFound = -3;
constexpr SHORT kPresetNoFile = -4;
constexpr SHORT kPresetFull = -5;  // every place of this open is taken

extern "C" {

APALETTE* OpenAPalette(DWORD module, LPCSTR printer, const APALETTEPRESET16* rows);
void CloseAPalette(APALETTE* palette, BOOL save);
DWORD GetAPalette16(APALETTE* palette);
AUTOPALETTEITEM* GetAPalette32(APALETTE* palette);
APALETTE* CreateAPalette(const APALETTE* source);
void DestroyAPalette(APALETTE* palette);

AUTOPALETTEITEM* AddPreset16(APALETTE* palette, const AUTOPALETTEITEM* entry, SHORT position, SHORT* result);
AUTOPALETTEITEM* DeletePreset16(APALETTE* palette, const AUTOPALETTEITEM* entry, SHORT* result);
AUTOPALETTEITEM* ReplacePreset16(APALETTE* palette, const AUTOPALETTEITEM* entry, SHORT* result);
AUTOPALETTEITEM* MovePreset16(APALETTE* palette, SHORT from, SHORT to, SHORT* result);
SHORT ReadPresetFile16(APALETTE* palette, AUTOPALETTEITEM* buffer, HWND owner, LPCSTR caption);
SHORT WritePresetFile16(APALETTE* palette, const AUTOPALETTEITEM* entry, HWND owner, LPCSTR caption);

}  // extern "C"
