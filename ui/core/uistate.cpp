/*
 * Creates and tears down the per-open interface state. Everything lives in one private heap, so
 * destruction is a single HeapDestroy. Creation copies the printer, driver and port names from
 * PRINTER_INFO_2 into one block and starts the device mode from the driver defaults. It then
 * merges the printer's stored device mode and the caller's over those defaults, and copies in the
 * stored device-settings record. The self and selfAgain fields point back at the state, which is
 * what ValidUiState checks.
 */
#include "uistate.h"

#include <cstring>
#include <string>
#include <vector>

#include "devmode_ui.h"
#include "modeltables.h"
#include "papertables.h"
#include "printerstore.h"
#include "win/kernel.h"
#include "win/module.h"
#include "win/registry.h"
#include "win/spool.h"

namespace {

// Length in UTF-16 units without the terminator; null counts as empty.
size_t Chars(LPCWSTR s) { return s ? std::char_traits<char16_t>::length(s) : 0; }

// A device mode merged over the working one through a scratch copy of its own bytes (at most
// a whole record). False only when no memory could be had.
bool MergeInto(DRIVERDEVMODE& work, const DEVMODEW* in, size_t readable)
{
    // Input too short to reach dmFields is skipped and reported as success.
    if (!in || readable < offsetof(DEVMODEW, dmFields)) return true;
    // The copy is the record's own size plus its private part, capped first by what is readable
    // and then by the working record's size.
    size_t own = size_t(in->dmSize) + in->dmDriverExtra;
    if (own > readable) own = readable;
    if (own > sizeof(DRIVERDEVMODE)) own = sizeof(DRIVERDEVMODE);
    // Zero-padded to a full record, so the merge never reads past the scratch copy.
    std::vector<BYTE> scratch(sizeof(DRIVERDEVMODE), 0);
    std::memcpy(scratch.data(), in, own);
    // A private part longer than the record was read only up to the record's end: the scratch
    // copy says so, so the merge takes what was read instead of refusing the whole.
    auto* copy = reinterpret_cast<DEVMODEW*>(scratch.data());
    // Example: dmSize 220 with dmDriverExtra 400 and 500 readable copies 500 bytes. The copy's
    // dmDriverExtra then becomes 500 - 220 = 280.
    if (own < size_t(in->dmSize) + in->dmDriverExtra && own >= in->dmSize)
        copy->dmDriverExtra = WORD(own - in->dmSize);
    // Only a no-memory result fails. Other validation results still leave a usable working mode.
    return ValidateSetDevMode(&work, reinterpret_cast<const DEVMODEW*>(scratch.data()), own) != kDevModeNoMemory;
}

BOOL ReadExtendedMode(const DEVMODEW& dm)
{
    std::u16string key = u"System\\CurrentControlSet\\Control\\Print\\Printers\\";
    size_t n = 0;
    while (n < CCHDEVICENAME && dm.dmDeviceName[n]) ++n;
    key.append(dm.dmDeviceName, n);
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return FALSE;
    BYTE buffer[256] = {};
    // Two bytes are held back so the buffer stays zero-terminated even when the value fills the
    // rest.
    DWORD type = 0, size = sizeof buffer - 2;
    const bool read = RegQueryValueExW(k, kExtendedModeValue, nullptr, &type, buffer, &size) == ERROR_SUCCESS;
    RegCloseKey(k);
    if (!read || type != REG_SZ) return FALSE;
    // The size is in bytes, so an odd trailing byte is dropped. Trailing NULs are trimmed before
    // the compare.
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), buffer, text.size() * 2);
    while (!text.empty() && text.back() == 0) text.pop_back();
    return text == kExtendedModeText ? TRUE : FALSE;
}

LPWSTR HeapCopy(HANDLE heap, const std::u16string& text, size_t room)
{
    // room may exceed the text, and the rest stays zeroed. The caller must give at least the
    // text's length plus its terminator.
    auto* p = static_cast<LPWSTR>(HeapAlloc(heap, HEAP_ZERO_MEMORY, room));
    if (p) std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return p;
}

}  // namespace

// True only when both fields hold the pointer's own address, which CreateUiState sets right after
// allocating.
bool ValidUiState(const UISTATE* s) { return s && s->self == s && s->selfAgain == s; }

UISTATE* CreateUiState(HANDLE printer, const DEVMODEW* input)
{
    // Every allocation of this open comes from this heap. fail() destroys it, freeing everything
    // allocated so far.
    HANDLE heap = HeapCreate(0, kUiHeapInitial, 0);
    if (!heap) return nullptr;
    auto fail = [heap]() -> UISTATE* {
        HeapDestroy(heap);
        return nullptr;
    };
    auto* s = static_cast<UISTATE*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(UISTATE)));
    if (!s) return fail();
    s->self = s->selfAgain = s;
    s->printer = printer;
    s->heap = heap;

    std::vector<BYTE> info;
    if (!GetPrinterInfo2(printer, info)) return fail();
    const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
    // Each size counts a terminator, so a null string still gets one zero character.
    const size_t lp = Chars(pi->pPrinterName) + 1, ld = Chars(pi->pDriverName) + 1, lo = Chars(pi->pPortName) + 1;
    auto* names = static_cast<LPWSTR>(HeapAlloc(heap, HEAP_ZERO_MEMORY, (lp + ld + lo) * sizeof(WCHAR)));
    if (!names) return fail();
    auto put = [](LPWSTR at, LPCWSTR text, size_t n) {
        // Copies n - 1 units. The terminator comes from the zero-filled block.
        if (text) std::memcpy(at, text, (n - 1) * sizeof(WCHAR));
        return at;
    };
    s->printerName = put(names, pi->pPrinterName, lp);
    s->driverName = put(names + lp, pi->pDriverName, ld);
    s->portName = put(names + lp + ld, pi->pPortName, lo);

    // Driver defaults come first, then the printer's stored mode, then the caller's. Later layers
    // override earlier ones as far as the merge accepts them.
    SetDefaultDevMode(&s->devMode, printer, s->driverName);
    if (pi->pDevMode) {
        // The stored mode sits inside the PRINTER_INFO_2 buffer, so its readable room runs to that
        // buffer's end.
        const size_t room = size_t(info.data() + info.size() - reinterpret_cast<const BYTE*>(pi->pDevMode));
        if (!MergeInto(s->devMode, pi->pDevMode, room)) return fail();
    }
    // The caller's mode is read for its declared dmSize plus dmDriverExtra bytes.
    if (input && !MergeInto(s->devMode, input, size_t(input->dmSize) + input->dmDriverExtra)) return fail();

    s->properties = GetPrinterProperties(printer, nullptr);
    // Version and size are set to the current values whether the record came from the store or
    // from the defaults.
    s->properties.version = kPrinterPropertiesVersion;
    s->properties.size = sizeof(PRINTERPROPERTIES);

    // Head shading in the device mode follows the stored record, overriding whatever the merges
    // set.
    s->devMode.main.headShadingPrint = s->properties.headShadingOn;
    SetPaperFields(ModelTables().papers, &s->devMode);
    s->extendedMode = ReadExtendedMode(s->devMode.dmPublic);
    return s;
}

BOOL DestroyUiState(UISTATE* state)
{
    if (!state) return FALSE;
    BOOL ok = TRUE;
    if (state->presets) {
        // Only a list this open changed is written, merged into the store as it is now.
        const bool changed = state->presets->changed;
        // An unchanged list is still passed to SavePresetList, with FALSE. A failed save turns the
        // result to FALSE only for a changed list.
        const BOOL saved = SavePresetList(state->presets, changed ? TRUE : FALSE);
        state->presets = nullptr;
        if (!saved && changed) ok = FALSE;
    }
    // Freed last. The state itself lives in this heap, so it must not be used after this call.
    HeapDestroy(state->heap);
    return ok;
}

LPWSTR GetHelpFilePath(HANDLE printer, HANDLE heap)
{
    DWORD needed = 0;
    // A non-empty help file from driver info level 3 is used first. Any failure falls through to
    // the driver folder.
    if (!GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed) && GetLastError() == ERROR_INSUFFICIENT_BUFFER &&
        needed) {
        std::vector<BYTE> buffer(needed);
        if (GetPrinterDriverW(printer, nullptr, 3, buffer.data(), needed, &needed)) {
            const auto* di = reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data());
            if (di->pHelpFile && *di->pHelpFile) {
                const std::u16string help(di->pHelpFile);
                return HeapCopy(heap, help, (help.size() + 1) * sizeof(WCHAR));
            }
        }
    }
    needed = 0;
    // Size query only. A reported size of zero means no path.
    GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed);
    if (!needed) return nullptr;
    // Two extra zero bytes keep the folder string terminated even when the call fills all needed
    // bytes.
    std::vector<BYTE> folder(needed + 2, 0);
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, folder.data(), needed, &needed)) return nullptr;
    const std::u16string path = std::u16string(reinterpret_cast<LPCWSTR>(folder.data())) + u"\\hxt_ntui.hlp";
    // The folder's size + 30 bytes holds the file name and its NUL.
    static_assert(sizeof(u"\\hxt_ntui.hlp") <= 30);
    // Example: a folder reported as 60 bytes gets a 90-byte block, which holds its 29 characters,
    // the 13-character suffix and the NUL (86 bytes).
    return HeapCopy(heap, path, needed + 30);
}

LONG CallCommonPropertySheet(HWND owner, PFNPROPSHEETUI callback, LPARAM parameter, LPDWORD result)
{
    // The library is loaded for this one call and freed after it returns, so the whole sheet runs
    // inside that call.
    HMODULE library = LoadLibraryA("compstui.dll");
    if (!library) return -1;
    using Fn = LONG (*)(HWND, PFNPROPSHEETUI, LPARAM, LPDWORD);
    auto fn = hxt::module::ProcAs<Fn>(GetProcAddress(library, "CommonPropertySheetUIW"));
    // A missing export gives -1, the same as a missing library.
    const LONG r = fn ? fn(owner, callback, parameter, result) : -1;
    FreeLibrary(library);
    return r;
}
