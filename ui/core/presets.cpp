/*
 * Keeps the preset list in memory between a load and a save. In the printer's data the list is
 * three values: the positions of the built-in presets, the user presets, and their count.
 * ReadStoredList puts the model tables' built-ins at their stored positions and the user presets
 * into the gaps, and WriteStoredList splits a list back by finding each built-in by name. The add,
 * delete, replace and move operations edit the entries in place inside a capacity fixed at load,
 * always followed by an end entry of id -1. SavePresetList ends a list's life: it merges the edits
 * into the current store under a lock, then deletes the list.
 */
#include "presets.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/presetfile.h"
#include "common/presetmerge.h"
#include "common/storelock.h"
#include "dialog_helpers.h"
#include "modeltables.h"
#include "preseteditor.h"
#include "printerstore.h"
#include "win/kernel.h"
#include "win/spool.h"
#include "win/user.h"

namespace {

const char* Title(const AUTOPALETTEITEM& e) { return e.title; }

bool SameName(const AUTOPALETTEITEM& e, const char* name)
{
    // The compare stops at the field's size, so a title that fills its field without a NUL still
    // compares.
    return std::strncmp(Title(e), name, sizeof e.title) == 0;
}

LONG FindByName(const PRESETLIST* list, const char* name)
{
    // The first entry of the name wins, whether it is a built-in or a user preset.
    for (LONG i = 0; i < list->count; ++i)
        if (SameName(list->entries[size_t(i)], name)) return i;
    return -1;
}

std::vector<std::string> BuiltinNames()
{
    std::vector<std::string> names;
    for (const AUTOPALETTEROW& r : ModelTables().presets) {
        // A row of negative id ends the model table.
        if (r.id < 0) break;
        names.push_back(PresetRowName(r));
    }
    return names;
}

// A negative id marks the list's end: an entry that carries one gets the first preset icon.
void KeepInList(AUTOPALETTEITEM& e)
{
    if (e.id < 0) e.id = kFirstPresetIcon;
}

void SetEnd(PRESETLIST* list)
{
    // entries holds capacity + 1 items, so the end entry has a place even when count equals
    // capacity.
    AUTOPALETTEITEM& end = list->entries[size_t(list->count)];
    end = AUTOPALETTEITEM{};
    end.id = -1;
}

bool HasCode(const std::vector<OPTIONROW>& table, LONG code)
{
    for (const OPTIONROW& r : table) {
        // A negative code ends the option table; codes after it are never matched.
        if (r.code < 0) break;
        if (r.code == code) return true;
    }
    return false;
}

template <class T>
std::vector<T> ArrayOf(const std::vector<BYTE>& bytes)
{
    // Bytes that do not make a whole element are dropped. Example: 10 bytes read as LONG give 2
    // values.
    std::vector<T> out(bytes.size() / sizeof(T));
    if (!out.empty()) std::memcpy(static_cast<void*>(out.data()), bytes.data(), out.size() * sizeof(T));
    return out;
}

// Built-in positions as stored: n distinct positions below the count, else table order.
std::vector<LONG> BuiltinPositions(std::vector<LONG> stored, LONG n, LONG count)
{
    std::vector<LONG> order(static_cast<size_t>(n));
    for (LONG i = 0; i < n; ++i) order[size_t(i)] = i;
    // Example with n = 3 and count = 5: stored {4, 0, 2} is used as it is, while {4, 4, 2}, {5, 0,
    // 1} or only two values give {0, 1, 2}. Values beyond the first n are dropped.
    if (stored.size() < size_t(n)) return order;
    std::vector<bool> taken(size_t(count), false);
    for (LONG i = 0; i < n; ++i) {
        const LONG p = stored[size_t(i)];
        if (p < 0 || p >= count || taken[size_t(p)]) return order;
        taken[size_t(p)] = true;
    }
    stored.resize(size_t(n));
    return stored;
}

// A save in progress as earlier versions left it when they were cut short: the built-in count,
// their positions and the user presets, in one value. A load takes the list from it while it
// holds something; a save, which keeps its pairs safe through their own saving copy, empties
// it once the pairs are written.
constexpr char kSavingValue[] = "AutoPaletteSaving";

struct SavedLists {
    std::vector<LONG> positions;
    std::vector<AUTOPALETTEITEM> user;
};

// The list a save left in progress; false when none was (or what is there is not one).
bool ReadSaving(HANDLE printer, LONG n, SavedLists& out)
{
    std::vector<BYTE> bytes;
    // The value must exist and hold at least its 4-byte built-in count.
    if (!SpoolerPrinterDataGetter(printer)(kSavingValue, nullptr, bytes) || bytes.size() < 4) return false;
    DWORD stored = 0;
    std::memcpy(&stored, bytes.data(), 4);
    // Layout: a 4-byte count that must equal today's built-in count, n 4-byte positions, then
    // whole preset records. Example: n = 2 with one record needs 4 + 8 + sizeof(AUTOPALETTEITEM)
    // bytes.
    if (stored != DWORD(n) || bytes.size() < 4 + size_t(n) * 4) return false;
    const size_t rest = bytes.size() - 4 - size_t(n) * 4;
    if (rest % sizeof(AUTOPALETTEITEM) != 0) return false;
    out.positions.resize(size_t(n));
    if (n) std::memcpy(out.positions.data(), bytes.data() + 4, size_t(n) * 4);
    out.user.resize(rest / sizeof(AUTOPALETTEITEM));
    if (!out.user.empty())
        std::memcpy(static_cast<void*>(out.user.data()), bytes.data() + 4 + size_t(n) * 4, rest);
    return true;
}

// The list as the printer data holds it now: the built-ins at their stored places, the user
// presets in the places between, in their stored order.
hxt::StoredPresets ReadStoredList(HANDLE printer)
{
    const auto& rows = ModelTables().presets;
    const LONG n = PresetCount();
    // The count comes from the data itself: whole records only, whatever the stored count says.
    SavedLists saved;
    if (!ReadSaving(printer, n, saved)) {
        // The two as one save left them (another program may be saving).
        DataPairRead reads[] = {{PDI_AUTOPALETTEDATA, {}, false}, {PDI_AUTOPALETTECONTROL, {}, false}};
        ReadDataPairs(printer, reads, 2);
        saved.user = ArrayOf<AUTOPALETTEITEM>(reads[0].data);
        saved.positions = ArrayOf<LONG>(reads[1].data);
    }
    const std::vector<AUTOPALETTEITEM>& user = saved.user;
    // BuiltinPositions yields n distinct places below count, so exactly user.size() places stay
    // free and next never runs past the user presets.
    const LONG count = n + LONG(user.size());
    hxt::StoredPresets out;
    out.entries.resize(size_t(count));
    out.builtin.assign(size_t(count), false);
    const std::vector<LONG> positions = BuiltinPositions(saved.positions, n, count);
    for (LONG i = 0; i < n; ++i) {
        out.entries[size_t(positions[size_t(i)])] = PresetItemOfRow(rows[size_t(i)]);
        out.builtin[size_t(positions[size_t(i)])] = true;
    }
    size_t next = 0;
    for (LONG p = 0; p < count; ++p) {
        if (out.builtin[size_t(p)]) continue;
        AUTOPALETTEITEM e = user[next++];
        // Only user presets are sanitized; built-ins come straight from the model table rows.
        SanitizePreset(e);
        out.entries[size_t(p)] = e;
    }
    return out;
}

// Writes a whole list as the stored form.
bool WriteStoredList(HANDLE printer, const std::vector<AUTOPALETTEITEM>& entries)
{
    // The built-in names in table order, read up to the table's end row.
    const std::vector<std::string> names = BuiltinNames();
    const LONG n = LONG(names.size()), count = LONG(entries.size());
    std::vector<LONG> positions(static_cast<size_t>(n));
    std::vector<bool> builtin(size_t(count), false);
    for (LONG i = 0; i < n; ++i) {
        LONG p = -1;
        // A built-in absent from the list is given its table index as its position.
        for (LONG k = 0; k < count && p < 0; ++k)
            if (SameName(entries[size_t(k)], names[size_t(i)].c_str())) p = k;
        positions[size_t(i)] = p >= 0 ? p : i;
        // A position at or past the list's end marks no place.
        if (positions[size_t(i)] < count) builtin[size_t(positions[size_t(i)])] = true;
    }
    std::vector<AUTOPALETTEITEM> user;
    for (LONG p = 0; p < count; ++p)
        if (!builtin[size_t(p)]) user.push_back(entries[size_t(p)]);
    const DWORD userCount = DWORD(user.size());
    const DataPairWrite writes[] = {
        {PDI_AUTOPALETTECONTROL, reinterpret_cast<const BYTE*>(positions.data()), DWORD(positions.size() * sizeof(LONG))},
        {PDI_AUTOPALETTEDATA, reinterpret_cast<const BYTE*>(user.data()), DWORD(user.size() * sizeof(AUTOPALETTEITEM))},
        {PDI_AUTOPALETTECOUNT, reinterpret_cast<const BYTE*>(&userCount), 4},
    };
    // When the batch fails, the saving value is left untouched and false is returned.
    if (!WriteDataPairs(printer, writes, 3)) return false;
    std::vector<BYTE> earlier;
    // The saving value is emptied only when it exists and holds something, by writing it with zero
    // bytes.
    if (!SpoolerPrinterDataGetter(printer)(kSavingValue, nullptr, earlier) || earlier.empty()) return true;
    return SpoolerPrinterDataSetter(printer)(kSavingValue, kPrinterDataBinary, nullptr, 0);
}

// Whether this user may change the printer's data (an open for administration is allowed).
bool MayWriteStore(HANDLE printer)
{
    // The question leaves the caller's last error as it was.
    const DWORD error = GetLastError();
    const std::u16string name = PrinterNameOf(printer);
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
    HANDLE h = nullptr;
    bool may = true;
    // Only an access-denied refusal takes the right away; an unnamed printer or any other failure
    // leaves writing allowed.
    if (name.empty() || !OpenPrinterW(name.c_str(), &h, &admin))
        may = GetLastError() != ERROR_ACCESS_DENIED;
    else
        ClosePrinter(h);
    SetLastError(error);
    return may;
}

void SetUpFileDialog(PRESETLIST* list)
{
    WCHAR text[256];
    // LoadStringW answers 0 for a missing string, which leaves an empty filter; the max keeps a
    // negative length out of the assign.
    const int n = LoadStringW(hxt::ui::HelperModule(), 31100, text, 256);
    list->filter.assign(text, size_t(std::max(n, 0)));
    if (!list->filter.empty()) {
        const char16_t last = list->filter.back();
        // The filter text's last character serves as its separator: every occurrence becomes a
        // NUL. Example: a text "A|*.x|" becomes "A", NUL, "*.x", NUL.
        std::replace(list->filter.begin(), list->filter.end(), last, u'\0');
    }
    const int e = LoadStringW(hxt::ui::HelperModule(), 31106, text, 256);
    list->defaultExtension.assign(text, size_t(std::max(e, 0)));
    // The dialog structure is cleared once per load; AskFile sets its pointers and flags on each
    // call.
    std::memset(&list->ofn, 0, sizeof list->ofn);
    list->ofn.lStructSize = sizeof list->ofn;
    list->ofn.nFilterIndex = 1;
    list->ofn.nMaxFile = 512;
}

// Runs the open or save dialog; false when it was cancelled.
bool AskFile(PRESETLIST* list, HWND owner, DWORD flags, bool save)
{
    OPENFILENAMEW& o = list->ofn;
    o.hwndOwner = owner;
    // The pointers are set again on each call, since they point into the list's own strings and
    // buffer.
    o.lpstrFilter = list->filter.c_str();
    o.lpstrFile = list->fileName;
    o.nMaxFile = 512;
    o.lpstrDefExt = list->defaultExtension.c_str();
    o.lpstrInitialDir = list->folder.empty() ? nullptr : list->folder.c_str();
    o.Flags = flags;
    // The buffer's last character is forced to NUL, so the dialog always gets a terminated name.
    list->fileName[511] = 0;
    return (save ? GetSaveFileNameW(&o) : GetOpenFileNameW(&o)) != FALSE;
}

void RememberFolder(PRESETLIST* list)
{
    std::u16string path(list->fileName);
    // The folder is everything before the last backslash; a name without one leaves no folder, and
    // the dialog's own default is used.
    const size_t cut = path.rfind(u'\\');
    list->folder = cut == std::u16string::npos ? std::u16string() : path.substr(0, cut);
}

std::string AnsiPath(LPCWSTR path)
{
    CHAR ansi[1024];
    hxt::ui::UnicodeToAnsi(ansi, sizeof ansi, path);
    return ansi;
}

LONG CannotOpen(HWND owner, LPCWSTR caption)
{
    // An unreadable or unwritable file shows message 30008 and reports the same result as a
    // cancelled dialog.
    hxt::ui::ShowMessage(owner, 30008, nullptr, MB_OK | MB_ICONWARNING, caption);
    return PRESET_NO_FILE;
}

}  // namespace

bool IsBuiltinPresetName(const char* title)
{
    // The built-in names are rebuilt from the model table on each call.
    for (const std::string& n : BuiltinNames())
        if (std::strncmp(n.c_str(), title, 64) == 0) return true;
    return false;
}

void SanitizePreset(AUTOPALETTEITEM& e)
{
    KeepInList(e);
    // The last byte of both texts is forced to NUL, so each text ends inside its field.
    e.title[sizeof e.title - 1] = 0;
    e.description[sizeof e.description - 1] = 0;
    const MODELTABLES& t = ModelTables();
    // Each setting is kept when its table knows it, else replaced by the fixed fallback given.
    auto bound = [](WORD& field, bool fits, WORD fallback) {
        if (!fits) field = fallback;
    };
    bound(e.halftoneMode, HasCode(DotArrangementTable(), e.halftoneMode), 257);
    // The fallback media is the first media row's code; an empty table, or one that starts with
    // its end row, gives 257.
    bound(e.mediaType, HasCode(t.media, e.mediaType), WORD(t.media.empty() || t.media[0].code < 0 ? 257 : t.media[0].code));
    bound(e.matching, HasCode(t.matching, e.matching), 2);
    bound(e.inputSource, HasCode(t.profile, e.inputSource), 1);
    // Only colour modes 1 and 2 are accepted; anything else becomes 2.
    bound(e.colorMode, e.colorMode == 1 || e.colorMode == 2, 2);
    bound(e.imageEffect, HasCode(t.imageEffect, e.imageEffect), 1);
    bound(e.monoColor, HasCode(MonoColorTable(), e.monoColor), 4);
}

PRESETLIST* LoadPresetList(HANDLE printer)
{
    // Without memory the result is null rather than an exception.
    auto* list = new (std::nothrow) PRESETLIST{};
    if (!list) return nullptr;
    const hxt::StoredPresets stored = ReadStoredList(printer);
    list->printer = printer;
    list->count = LONG(stored.entries.size());
    // The capacity is fixed here and entries is never resized later, so the array each operation
    // returns stays valid until the list is deleted.
    list->capacity = list->count + kPresetRoom;
    list->entries.assign(size_t(list->capacity) + 1, AUTOPALETTEITEM{});
    std::copy(stored.entries.begin(), stored.entries.end(), list->entries.begin());
    for (size_t i = 0; i < stored.entries.size(); ++i)
        if (!stored.builtin[i]) list->stored.push_back(stored.entries[i]);
    // Decided once per load; a change of rights later in the same open is not seen.
    list->readOnly = !MayWriteStore(printer);
    SetEnd(list);
    SetUpFileDialog(list);
    return list;
}

BOOL SavePresetList(PRESETLIST* list, BOOL save)
{
    if (!list) return FALSE;
    bool ok = true;
    if (save) {
        // One lock for every program that saves this printer's presets.
        HANDLE lock = hxt::LockStore(u"HXTUI presets " + PrinterNameOf(list->printer));
        // The store is read again under the lock, so the merge sees presets another program saved
        // since this list was loaded.
        ok = WriteStoredList(list->printer, hxt::MergePresetEdits(list->entries.data(), size_t(list->count), list->stored,
                                                                  ReadStoredList(list->printer)));
        hxt::UnlockStore(lock);
    }
    // The list is deleted whether or not it was saved or the write succeeded.
    delete list;
    return ok ? TRUE : FALSE;
}

AUTOPALETTEITEM* AddPreset(PRESETLIST* list, const AUTOPALETTEITEM& entry, LONG position, LONG* result)
{
    AUTOPALETTEITEM e = entry;
    e.title[sizeof e.title - 1] = 0;
    KeepInList(e);
    // A name already listed is refused before the capacity is checked: a built-in's name as
    // reserved, any other as existing.
    if (FindByName(list, e.title) >= 0) {
        *result = IsBuiltinPresetName(e.title) ? PRESET_RESERVED : PRESET_EXISTS;
    } else if (list->count >= list->capacity) {
        *result = PRESET_LIST_FULL;
    } else {
        // Any position outside the list appends. Example: count 5 with position 9 or -1 inserts at
        // 5.
        if (position < 0 || position >= list->count) position = list->count;
        auto at = list->entries.begin() + position;
        // Entries from the insert point to the end move one place up; the place at count exists
        // because count is below capacity here.
        std::move_backward(at, list->entries.begin() + list->count, list->entries.begin() + list->count + 1);
        *at = e;
        ++list->count;
        SetEnd(list);
        list->changed = true;
        *result = list->count;
    }
    return list->entries.data();
}

namespace {

// The position of a user preset of the entry's name, or -1 with *result set (a built-in's name,
// or no such preset).
LONG FindUserPreset(const PRESETLIST* list, AUTOPALETTEITEM& e, LONG* result)
{
    e.title[sizeof e.title - 1] = 0;
    const LONG at = FindByName(list, e.title);
    // A built-in's name is reserved even though it is listed; a found user preset leaves *result
    // for the caller to set.
    if (IsBuiltinPresetName(e.title))
        *result = PRESET_RESERVED;
    else if (at < 0)
        *result = PRESET_NOT_FOUND;
    return IsBuiltinPresetName(e.title) ? -1 : at;
}

}  // namespace

AUTOPALETTEITEM* DeletePreset(PRESETLIST* list, const AUTOPALETTEITEM& entry, LONG* result)
{
    AUTOPALETTEITEM e = entry;
    const LONG at = FindUserPreset(list, e, result);
    if (at >= 0) {
        // Entries after the deleted one move down one place; SetEnd then overwrites the stale copy
        // left at the old last place.
        std::move(list->entries.begin() + at + 1, list->entries.begin() + list->count, list->entries.begin() + at);
        --list->count;
        SetEnd(list);
        list->changed = true;
        *result = list->count;
    }
    return list->entries.data();
}

AUTOPALETTEITEM* ReplacePreset(PRESETLIST* list, const AUTOPALETTEITEM& entry, LONG* result)
{
    AUTOPALETTEITEM e = entry;
    const LONG at = FindUserPreset(list, e, result);
    if (at >= 0) {
        // The title was already terminated by FindUserPreset; only the id still needs bounding.
        KeepInList(e);
        list->entries[size_t(at)] = e;
        list->changed = true;
        *result = list->count;
    }
    return list->entries.data();
}

AUTOPALETTEITEM* MovePreset(PRESETLIST* list, LONG source, LONG target, LONG* result)
{
    if (source < 0 || source >= list->count) {
        *result = PRESET_NOT_FOUND;
        return list->entries.data();
    }
    // A target outside the list moves the preset to the last place.
    if (target < 0 || target >= list->count) target = list->count - 1;
    auto first = list->entries.begin();
    // Rotation shifts the entries between source and target by one. Example over ABCDE: source 1,
    // target 3 gives ACDBE; source 3, target 1 gives ADBCE.
    if (source < target)
        std::rotate(first + source, first + source + 1, first + target + 1);
    else if (source > target)
        std::rotate(first + target, first + source, first + source + 1);
    if (source != target) list->changed = true;
    *result = target;
    return list->entries.data();
}

LONG FindPreset(const PRESETLIST* list, LPCWSTR name)
{
    // The name is cut to 64 bytes of ANSI text, the size of the compare.
    CHAR ansi[64];
    hxt::ui::UnicodeToAnsi(ansi, sizeof ansi, name);
    return FindByName(list, ansi);
}

LONG ReadPresetFile(PRESETLIST* list, AUTOPALETTEITEM* entry, HWND owner, LPCWSTR caption)
{
    // The open dialog accepts only an existing file in an existing folder.
    if (!AskFile(list, owner, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY, false)) return PRESET_NO_FILE;
    AUTOPALETTEITEM e{};
    if (hxt::ReadPresetRecord(AnsiPath(list->fileName).c_str(), e) != hxt::PresetFileStatus::Ok)
        return CannotOpen(owner, caption);
    // A file's preset is bounded like a stored one; *entry is written only after a successful
    // read.
    SanitizePreset(e);
    *entry = e;
    RememberFolder(list);
    // The preset is not added here; the caller adds it to the list.
    return list->count;
}

LONG WritePresetFile(PRESETLIST* list, const AUTOPALETTEITEM& entry, HWND owner, LPCWSTR caption)
{
    AUTOPALETTEITEM e = entry;
    e.title[sizeof e.title - 1] = 0;
    // A built-in preset is refused before any dialog is shown.
    if (IsBuiltinPresetName(e.title)) return PRESET_RESERVED;
    // A cancelled dialog answers the count, the same as a successful save.
    if (!AskFile(list, owner, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, true)) return list->count;
    if (hxt::WritePresetRecord(AnsiPath(list->fileName).c_str(), e) != hxt::PresetFileStatus::Ok)
        return CannotOpen(owner, caption);
    RememberFolder(list);
    return list->count;
}
