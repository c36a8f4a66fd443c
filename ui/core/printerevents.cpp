/*
 * Handles the spooler's printer events and the driver upgrade. DrvPrinterEvent upgrades the
 * devmode when a printer is initialized and, on a cache refresh, opens the printer under the
 * spooler's own identity. DrvUpgradePrinter rewrites the stored printer properties, then the
 * devmode, then the tray-form table, under a shared upgrade lock, and stops at the first failure.
 */
#include "printerevents.h"

#include <algorithm>
#include <cstring>

#include "devmode_ui.h"
#include "module_state.h"
#include "printerstore.h"
#include "win/kernel.h"
#include "win/module.h"
#include "win/spool.h"
#include "win/spoolss.h"

namespace {

// Access 0 passes no defaults to OpenPrinterW. A null name or a failed open gives null.
HANDLE OpenNamed(LPCWSTR name, DWORD access)
{
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    if (!name || !OpenPrinterW(name, &printer, access ? &defaults : nullptr)) return nullptr;
    return printer;
}

// The cache refresh opens the printer as the spooler itself and then takes the client's
// identity again; a failure to take it back is reported.
BOOL RefreshCache(LPWSTR printerName)
{
    HMODULE spoolss = LoadLibraryA("spoolss.dll");
    if (!spoolss) return FALSE;
    auto revert = hxt::module::ProcAs<PFN_RevertToPrinterSelf>(GetProcAddress(spoolss, "RevertToPrinterSelf"));
    auto impersonate =
        hxt::module::ProcAs<PFN_ImpersonatePrinterClient>(GetProcAddress(spoolss, "ImpersonatePrinterClient"));
    if (!revert || !impersonate) {
        FreeLibrary(spoolss);
        return FALSE;
    }
    // The open between revert and impersonate runs as the spooler. A null token skips
    // impersonation and counts as success.
    HANDLE token = revert();
    if (HANDLE printer = OpenNamed(printerName, 0)) ClosePrinter(printer);
    BOOL ok = TRUE;
    DWORD error = 0;
    if (token && !impersonate(token)) {
        ok = FALSE;
        error = GetLastError();
    }
    FreeLibrary(spoolss);
    // The saved error survives FreeLibrary. If impersonation set none, access denied is reported
    // instead.
    if (!ok) SetLastError(error ? error : ERROR_ACCESS_DENIED);
    return ok;
}

}  // namespace

BOOL UpgradePrinterProperties(HANDLE printer)
{
    PRINTERPROPERTIES props = GetPrinterProperties(printer, nullptr);
    std::vector<BYTE> stored;
    WORD version = 0, size = 0;
    // Stored data starts with a version word and a size word. An older version copies at most the
    // smallest of the stored bytes, the claimed size and the struct size onto a zeroed struct, so
    // newer fields stay zero. Otherwise the values from GetPrinterProperties are kept.
    if (ReadDataPair(printer, PDI_PRINTERDATA, stored) && stored.size() >= 4) {
        std::memcpy(&version, stored.data(), 2);
        std::memcpy(&size, stored.data() + 2, 2);
        if (version < kPrinterPropertiesVersion) {
            size_t take = std::min<size_t>({stored.size(), size, sizeof props});
            std::memset(&props, 0, sizeof props);
            std::memcpy(&props, stored.data(), take);
        }
    }
    props.version = kPrinterPropertiesVersion;
    props.size = sizeof props;
    if (WritePrinterProperties(printer, props)) return TRUE;
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
}

// Each entry is three zero-terminated strings and gains a zero flag word. Example: "A","B","C"
// plus the closing empty string is 7 words (14 bytes). The output is 9 words, and size is
// 14+2+2=18. Malformed or oversized input gives an empty result.
std::vector<WCHAR> ConvertTrayFormTable(const std::vector<BYTE>& old)
{
    const size_t count = old.size() / 2;
    std::vector<WCHAR> w(count);
    if (count) std::memcpy(w.data(), old.data(), count * 2);
    std::vector<WCHAR> out(1, 0);  // the size word, set at the end
    size_t at = 0, entries = 0;
    for (;;) {
        if (at >= count) return {};
        if (w[at] == 0) break;  // the closing empty string
        for (int s = 0; s < 3; ++s) {
            while (at < count && w[at]) out.push_back(w[at++]);
            if (at >= count) return {};
            out.push_back(0);
            ++at;
        }
        out.push_back(0);  // the flag
        ++entries;
    }
    // Any data after the closing empty string rejects the table.
    if (at != count - 1) return {};
    out.push_back(0);
    const size_t size = old.size() + 2 + 2 * entries;
    if (size > 0xFFFF) return {};
    out[0] = WCHAR(size);
    if (size % 2) out.push_back(0);  // the odd byte the value keeps
    return out;
}

BOOL UpgradeTrayFormTable(HANDLE printer)
{
    std::vector<BYTE> old;
    if (!ReadDataPair(printer, PDI_TRAYFORMTABLE, old) || old.empty()) return TRUE;
    // A first word equal to the byte length means the size word is already present, so the table
    // is left unchanged.
    if (old.size() >= 2 && size_t(old[0] | old[1] << 8) == old.size()) return TRUE;
    const std::vector<WCHAR> table = ConvertTrayFormTable(old);
    if (table.empty()) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    if (WriteDataPair(printer, PDI_TRAYFORMTABLE, reinterpret_cast<const BYTE*>(table.data()), DWORD(table[0])))
        return TRUE;
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
}

extern "C" BOOL DrvPrinterEvent(LPWSTR printerName, INT event, DWORD, LPARAM)
{
    switch (event) {
    case PRINTER_EVENT_INITIALIZE:
        // A failed open still reports success.
        if (HANDLE printer = OpenNamed(printerName, PRINTER_ALL_ACCESS)) {
            UpgradeDevMode(printer);
            ClosePrinter(printer);
        }
        return TRUE;
    case PRINTER_EVENT_CACHE_REFRESH:
        return RefreshCache(printerName);
    default:
        return TRUE;
    }
}

extern "C" BOOL DrvUpgradePrinter(DWORD level, LPBYTE info)
{
    const auto* upgrade = reinterpret_cast<const DRIVER_UPGRADE_INFO_1*>(info);
    HANDLE printer = level == 1 && upgrade ? OpenNamed(upgrade->pPrinterName, PRINTER_ALL_ACCESS) : nullptr;
    if (!printer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    EnterCriticalSection(UpgradeLock());
    BOOL ok = UpgradePrinterProperties(printer);
    if (ok && !(ok = UpgradeDevMode(printer))) SetLastError(ERROR_WRITE_FAULT);
    if (ok) ok = UpgradeTrayFormTable(printer);
    // The error is captured before ClosePrinter can change it; success clears it.
    const DWORD error = GetLastError();
    LeaveCriticalSection(UpgradeLock());
    ClosePrinter(printer);
    SetLastError(ok ? 0 : error);
    return ok;
}
