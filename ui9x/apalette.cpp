// The saved-settings store: open, close, copies and the list operations.
#include "apalette.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/presetmerge.h"
#include "common/storelock.h"
#include "module_state.h"
#include "registry_values.h"
#include "win/codepage.h"
#include "win/user.h"
#include "win/wow.h"

namespace {

constexpr DWORD kEntry = sizeof(AUTOPALETTEITEM);
constexpr size_t kTitle = sizeof(AUTOPALETTEITEM::title);

bool SameTitle(const AUTOPALETTEITEM& e, const char* title) { return std::strncmp(e.title, title, kTitle) == 0; }

size_t RecordSize(WORD rows) { return sizeof(APALETTE) + sizeof(APALETTEPRESET16) * (size_t(rows) + 1); }

// The entry block has room for the end marker behind a full list.
DWORD BlockSize(WORD capacity) { return (DWORD(capacity) + 1) * kEntry; }

void RowTitle(const APALETTE* p, const APALETTEPRESET16& row, char* out)
{
    LoadTextOrFar(p->module, row.title, out, kTitle);
}

LONG Find(const APALETTE* p, const char* title)
{
    for (WORD i = 0; i < p->count; ++i)
        if (SameTitle(p->block32[i], title))
            return i;
    return -1;
}

// A negative id marks the list's end: an entry that carries one takes the first preset's id
// (its icon), so that the entries behind it stay in the list.
void KeepInList(const APALETTE* p, AUTOPALETTEITEM& e)
{
    if (e.id < 0)
        e.id = p->rowCount ? PaletteRows(p)[0].id : 0;
}

void SetEnd(APALETTE* p)
{
    p->block32[p->count] = AUTOPALETTEITEM{};
    p->block32[p->count].id = -1;
}

// The record's file dialog points into its own fields.
void PointFileDialog(APALETTE* p)
{
    OPENFILENAMEA& o = p->fileDialog;
    o.lStructSize = sizeof o;
    o.lpstrFilter = p->filter;
    o.lpstrFile = p->fileName;
    o.nMaxFile = sizeof p->fileName;
    o.lpstrInitialDir = p->initialFolder;
    o.lpstrDefExt = p->defaultExtension;
}

void SetUpFileDialog(APALETTE* p)
{
    const int n = LoadStringA(hxt::ui9x::Module(), 1901, p->filter, sizeof p->filter);
    if (n > 0) {
        const char bar = p->filter[n - 1];
        std::replace(p->filter, p->filter + n, bar, '\0');
    }
    LoadStringA(hxt::ui9x::Module(), 1902, p->defaultExtension, sizeof p->defaultExtension);
    p->fileDialog.nFilterIndex = 1;
    PointFileDialog(p);
}

APALETTE* AllocRecord(WORD rows)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, RecordSize(rows));
    if (!h)
        return nullptr;
    auto* p = static_cast<APALETTE*>(GlobalLock(h));
    if (!p) {
        GlobalFree(h);
        return nullptr;
    }
    p->self = h;
    p->rowCount = rows;
    return p;
}

void FreeRecord(APALETTE* p)
{
    if (p->loaded)
        GlobalFree(p->loaded);
    HGLOBAL h = p->self;
    GlobalUnlock(h);
    GlobalFree(h);
}

bool AllocBlock(APALETTE* p)
{
    WORD h16 = 0;
    const DWORD size = BlockSize(p->capacity);
    p->block16 = WOWGlobalAllocLock16(GMEM_MOVEABLE | GMEM_ZEROINIT, size, &h16);
    if (!p->block16)
        return false;
    p->block32 = static_cast<AUTOPALETTEITEM*>(WOWGetVDMPointerFix(p->block16, size, TRUE));
    if (!p->block32) {
        WOWGlobalUnlockFree16(p->block16);
        p->block16 = 0;
        return false;
    }
    return true;
}

void FreeBlock(APALETTE* p)
{
    if (!p->block16)
        return;
    WOWGetVDMPointerUnfix(p->block16);
    WOWGlobalUnlockFree16(p->block16);
    p->block16 = 0;
    p->block32 = nullptr;
}

// The stored list positions of the n presets: n distinct positions below count, else row
// order.
std::vector<WORD> StoredPositions(const char* printer, WORD n, WORD count)
{
    std::vector<WORD> order(n);
    for (WORD i = 0; i < n; ++i)
        order[i] = i;
    if (n == 0)
        return order;
    std::vector<WORD> stored(n);
    DWORD got = 0;
    if (hxt::ui9x::ReadPrinterBinary(printer, "AutoPaletteBase", stored.data(), DWORD(n) * 2, &got) != 0 ||
        got != DWORD(n) * 2)
        return order;
    std::vector<bool> taken(count, false);
    for (WORD p : stored) {
        if (p >= count || taken[p])
            return order;
        taken[p] = true;
    }
    return stored;
}

// The user presets as stored, whole records only. Whether there are any, the stored count
// says; how many, the data: a save writes the data first and the count last, so a save cut
// short between the two (its program killed) leaves a count that lags behind the data it
// wrote, and that data is the list the save merged, every program's presets in it.
std::vector<AUTOPALETTEITEM> StoredUserPresets(const char* printer, WORD n)
{
    WORD stored = 0;
    DWORD got = 0;
    if (hxt::ui9x::ReadPrinterBinary(printer, "AutoPaletteCount", &stored, 2, &got) != 0 || got != 2 || stored == 0)
        return {};
    const DWORD size = hxt::ui9x::PrinterBinarySize(printer, "AutoPaletteData");
    const size_t most = size_t(0xFFFFu - kPaletteRoom - 1 - n);
    if (size / kEntry == 0)
        return {};
    std::vector<BYTE> bytes(size);
    if (hxt::ui9x::ReadPrinterBinary(printer, "AutoPaletteData", bytes.data(), size, &got) != 0)
        return {};
    std::vector<AUTOPALETTEITEM> user(std::min<size_t>(got / kEntry, most));
    if (!user.empty())
        std::memcpy(static_cast<void*>(user.data()), bytes.data(), user.size() * kEntry);
    return user;
}

void FillRow(const APALETTE* p, const APALETTEPRESET16& row, AUTOPALETTEITEM& e)
{
    e = AUTOPALETTEITEM{};
    e.id = row.id;
    LoadTextOrFar(p->module, row.title, e.title, sizeof e.title);
    LoadTextOrFar(p->module, row.description, e.description, sizeof e.description);
    std::memcpy(&e.halftoneMode, row.settings, sizeof row.settings);
}

// The list as the registry holds it now: the record's presets at their stored positions, the
// user presets in their order at the positions no preset holds.
hxt::StoredPresets ReadStore(const APALETTE* p)
{
    const WORD n = p->rowCount;
    const std::vector<AUTOPALETTEITEM> user = StoredUserPresets(p->printer, n);
    const WORD count = WORD(n + user.size());
    const std::vector<WORD> positions = StoredPositions(p->printer, n, count);
    hxt::StoredPresets out;
    out.entries.resize(count);
    out.builtin.assign(count, false);
    const APALETTEPRESET16* rows = PaletteRows(p);
    for (WORD i = 0; i < n; ++i) {
        FillRow(p, rows[i], out.entries[positions[i]]);
        out.builtin[positions[i]] = true;
    }
    size_t next = 0;
    for (WORD k = 0; k < count; ++k)
        if (!out.builtin[k]) {
            AUTOPALETTEITEM& e = out.entries[k];
            e = user[next++];
            e.title[sizeof e.title - 1] = 0;
            e.description[sizeof e.description - 1] = 0;
            KeepInList(p, e);
        }
    return out;
}

// Writes a whole list: the position of each preset (its first entry by title, else its row
// index) and the user presets in list order. The data goes first and the count last (see
// StoredUserPresets); without user presets the count of 0 alone says so.
void WriteStore(const APALETTE* p, const std::vector<AUTOPALETTEITEM>& entries)
{
    const WORD n = p->rowCount;
    const WORD count = WORD(std::min<size_t>(entries.size(), 0xFFFFu - kPaletteRoom - 1));
    const APALETTEPRESET16* rows = PaletteRows(p);
    std::vector<WORD> positions(n);
    std::vector<bool> builtin(count, false);
    char title[kTitle];
    for (WORD i = 0; i < n; ++i) {
        RowTitle(p, rows[i], title);
        positions[i] = i;
        for (WORD k = 0; k < count; ++k)
            if (SameTitle(entries[k], title)) {
                positions[i] = k;
                break;
            }
        if (positions[i] < count)
            builtin[positions[i]] = true;
    }
    std::vector<AUTOPALETTEITEM> user;
    for (WORD k = 0; k < count; ++k)
        if (!builtin[k])
            user.push_back(entries[k]);
    const WORD userCount = WORD(user.size());
    if (userCount > 0)
        hxt::ui9x::WritePrinterBinary(p->printer, "AutoPaletteData", user.data(), DWORD(userCount) * kEntry);
    if (n > 0)
        hxt::ui9x::WritePrinterBinary(p->printer, "AutoPaletteBase", positions.data(), DWORD(n) * 2);
    hxt::ui9x::WritePrinterBinary(p->printer, "AutoPaletteCount", &userCount, 2);
}

// The user presets as loaded, kept with the record; false when memory fails.
bool KeepLoaded(APALETTE* p, const std::vector<AUTOPALETTEITEM>& user)
{
    p->loaded = nullptr;
    p->loadedCount = 0;
    if (user.empty())
        return true;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, user.size() * kEntry);
    void* at = h ? GlobalLock(h) : nullptr;
    if (!at) {
        if (h)
            GlobalFree(h);
        return false;
    }
    std::memcpy(at, user.data(), user.size() * kEntry);
    GlobalUnlock(h);
    p->loaded = h;
    p->loadedCount = WORD(user.size());
    return true;
}

std::vector<AUTOPALETTEITEM> LoadedPresets(const APALETTE* p)
{
    std::vector<AUTOPALETTEITEM> out;
    const void* at = p->loaded ? GlobalLock(p->loaded) : nullptr;
    if (!at)
        return out;
    out.resize(p->loadedCount);
    std::memcpy(static_cast<void*>(out.data()), at, out.size() * kEntry);
    GlobalUnlock(p->loaded);
    return out;
}

}  // namespace

APALETTEPRESET16* PaletteRows(APALETTE* p)
{
    return reinterpret_cast<APALETTEPRESET16*>(reinterpret_cast<BYTE*>(p) + sizeof(APALETTE));
}

const APALETTEPRESET16* PaletteRows(const APALETTE* p)
{
    return reinterpret_cast<const APALETTEPRESET16*>(reinterpret_cast<const BYTE*>(p) + sizeof(APALETTE));
}

bool IsBuiltinTitle(const APALETTE* p, const char* title)
{
    const APALETTEPRESET16* rows = PaletteRows(p);
    char name[kTitle];
    for (WORD i = 0; i < p->rowCount; ++i) {
        RowTitle(p, rows[i], name);
        if (std::strncmp(name, title, kTitle) == 0)
            return true;
    }
    return false;
}

extern "C" {

APALETTE* OpenAPalette(DWORD module, LPCSTR printer, const APALETTEPRESET16* rows)
{
    if (!printer || !rows)
        return nullptr;
    size_t rowCount = 0;
    while (rows[rowCount].id >= 0 && rowCount < 0xFFFF - kPaletteRoom)
        ++rowCount;
    if (rows[rowCount].id >= 0)
        return nullptr;  // no ending row within any list this store can hold
    const WORD n = WORD(rowCount);
    APALETTE* p = AllocRecord(n);
    if (!p)
        return nullptr;
    std::memcpy(PaletteRows(p), rows, sizeof(APALETTEPRESET16) * (size_t(n) + 1));
    std::strncpy(p->printer, printer, sizeof p->printer - 1);
    p->module = module;

    const hxt::StoredPresets store = ReadStore(p);
    p->count = WORD(store.entries.size());
    p->capacity = WORD(p->count + kPaletteRoom);
    if (!AllocBlock(p)) {
        FreeRecord(p);
        return nullptr;
    }
    std::vector<AUTOPALETTEITEM> user;
    for (WORD k = 0; k < p->count; ++k) {
        p->block32[k] = store.entries[k];
        if (!store.builtin[k])
            user.push_back(store.entries[k]);
    }
    if (!KeepLoaded(p, user)) {
        FreeBlock(p);
        FreeRecord(p);
        return nullptr;
    }
    SetEnd(p);
    SetUpFileDialog(p);
    return p;
}

void CloseAPalette(APALETTE* p, BOOL save)
{
    if (!p)
        return;
    if (save && p->block32) {
        // This open's edits go into the store as other programs left it since the open.
        HANDLE lock = hxt::LockStore(u"UI9X32 presets " + hxt::CodePageToUtf16(p->printer));
        const hxt::StoredPresets now = ReadStore(p);
        WriteStore(p, hxt::MergePresetEdits(p->block32, p->count, LoadedPresets(p), now));
        hxt::UnlockStore(lock);
    }
    FreeBlock(p);
    FreeRecord(p);
}

DWORD GetAPalette16(APALETTE* p) { return p ? p->block16 : 0; }

AUTOPALETTEITEM* GetAPalette32(APALETTE* p) { return p ? p->block32 : nullptr; }

APALETTE* CreateAPalette(const APALETTE* source)
{
    if (!source)
        return nullptr;
    APALETTE* p = AllocRecord(source->rowCount);
    if (!p)
        return nullptr;
    HGLOBAL self = p->self;
    std::memcpy(static_cast<void*>(p), source, RecordSize(source->rowCount));
    // The copy's own block and file dialog: nothing in it points into the source.
    p->self = self;
    p->block16 = 0;
    p->block32 = nullptr;
    p->loaded = nullptr;
    PointFileDialog(p);
    if (!KeepLoaded(p, LoadedPresets(source))) {
        FreeRecord(p);
        return nullptr;
    }
    if (!AllocBlock(p)) {
        FreeRecord(p);
        return nullptr;
    }
    std::memcpy(static_cast<void*>(p->block32), source->block32, BlockSize(p->capacity));
    return p;
}

void DestroyAPalette(APALETTE* p)
{
    if (!p)
        return;
    FreeBlock(p);
    FreeRecord(p);
}

AUTOPALETTEITEM* AddPreset16(APALETTE* p, const AUTOPALETTEITEM* entry, SHORT position, SHORT* result)
{
    AUTOPALETTEITEM e = *entry;
    e.title[sizeof e.title - 1] = 0;
    e.description[sizeof e.description - 1] = 0;
    if (Find(p, e.title) >= 0) {
        *result = IsBuiltinTitle(p, e.title) ? kPresetReserved : kPresetExists;
    } else if (p->count >= p->capacity) {
        *result = kPresetFull;
    } else {
        KeepInList(p, e);
        const WORD at = position >= 0 && position < p->count ? WORD(position) : p->count;
        std::memmove(static_cast<void*>(p->block32 + at + 1), p->block32 + at, size_t(p->count - at) * kEntry);
        p->block32[at] = e;
        ++p->count;
        SetEnd(p);
        *result = SHORT(p->count);
    }
    return p->block32;
}

namespace {

// The position of the entry of the title, or -1 with *result set: a built-in title, or none.
LONG FindUser(const APALETTE* p, const AUTOPALETTEITEM* entry, SHORT* result)
{
    char title[kTitle];
    std::memcpy(title, entry->title, kTitle);
    title[kTitle - 1] = 0;
    if (IsBuiltinTitle(p, title)) {
        *result = kPresetReserved;
        return -1;
    }
    const LONG at = Find(p, title);
    if (at < 0)
        *result = kPresetNotFound;
    return at;
}

}  // namespace

AUTOPALETTEITEM* DeletePreset16(APALETTE* p, const AUTOPALETTEITEM* entry, SHORT* result)
{
    const LONG at = FindUser(p, entry, result);
    if (at >= 0) {
        std::memmove(static_cast<void*>(p->block32 + at), p->block32 + at + 1, size_t(p->count - at - 1) * kEntry);
        --p->count;
        SetEnd(p);
        *result = SHORT(p->count);
    }
    return p->block32;
}

AUTOPALETTEITEM* ReplacePreset16(APALETTE* p, const AUTOPALETTEITEM* entry, SHORT* result)
{
    const LONG at = FindUser(p, entry, result);
    if (at >= 0) {
        AUTOPALETTEITEM& e = p->block32[at];
        e = *entry;
        e.title[sizeof e.title - 1] = 0;
        e.description[sizeof e.description - 1] = 0;
        KeepInList(p, e);
        *result = SHORT(p->count);
    }
    return p->block32;
}

AUTOPALETTEITEM* MovePreset16(APALETTE* p, SHORT from, SHORT to, SHORT* result)
{
    if (from < 0 || from >= p->count) {
        *result = kPresetNotFound;
        return p->block32;
    }
    if (to < 0 || to >= p->count)
        to = SHORT(p->count - 1);
    AUTOPALETTEITEM* first = p->block32;
    if (from < to)
        std::rotate(first + from, first + from + 1, first + to + 1);
    else if (from > to)
        std::rotate(first + to, first + from, first + from + 1);
    *result = to;
    return p->block32;
}

}  // extern "C"
