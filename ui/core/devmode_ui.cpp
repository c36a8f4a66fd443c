/*
 * Builds, loads, converts and upgrades the driver's device mode. SetDefaultDevMode fills a full
 * DRIVERDEVMODE from the base defaults, the default paper row, the model's user-defined paper
 * slots and a default preset. GetPrinterDevMode takes the printer's stored mode instead, when it
 * fits inside the PRINTER_INFO_2 buffer. ConvertDevmodeOut and DrvConvertDevMode pass modes
 * between sizes and layouts through ConvertDevmode. UpgradeDevMode stores the defaults, with an
 * older or newer stored mode converted over them, when the stored mode's versions differ or there
 * is none.
 */
#include "devmode_ui.h"

#include <cstring>
#include <memory>
#include <new>

#include "dialog_helpers.h"
#include "modeltables.h"
#include "module_state.h"
#include "plugin.h"
#include "presets.h"
#include "printerstore.h"
#include "win/kernel.h"
#include "win/spool.h"

const DRIVER_VERSION_INFO kDriverVersionInfo = {0x400, kDmExtraSize, 0x400, kDmExtraSize};

namespace {

constexpr LONG kFullSize = LONG(sizeof(DRIVERDEVMODE));
// A 188-byte public part, the 3.51 layout that CDM_CONVERT351 writes, plus the driver extra.
constexpr LONG k351Size = 188 + kDmExtraSize;
constexpr SHORT kDefaultPaper = 257;

// The preset named by string 1405 in the printer's list, else the list's first entry; the
// first built-in preset when no list can be had.
AUTOPALETTEITEM DefaultPreset(HANDLE printer)
{
    WCHAR wide[16];
    CHAR name[16];
    LoadStringW(hxt::ui::HelperModule(), 1405, wide, 16);
    // The name is converted to ANSI because the list titles are compared as ANSI. strncmp stops at
    // 16 bytes, so a title filling its field without a NUL still compares.
    hxt::ui::UnicodeToAnsi(name, sizeof name, wide);
    // A plug-in's empty preset table holds only its end row: the first built-in preset stands in.
    const auto& table = ModelTables().presets;
    AUTOPALETTEITEM preset = PresetItemOfRow(table.empty() || table[0].id < 0 ? BuiltinPresetTable()[0] : table[0]);
    if (PRESETLIST* list = LoadPresetList(printer)) {
        if (list->count > 0) {
            // The list's first entry is used unless some title matches the name.
            preset = list->entries[0];
            for (LONG i = 0; i < list->count; ++i)
                if (std::strncmp(list->entries[size_t(i)].title, name, sizeof name) == 0) {
                    preset = list->entries[size_t(i)];
                    break;
                }
        }
        SavePresetList(list, FALSE);
    }
    return preset;
}

}  // namespace

BOOL SetDefaultDevMode(DRIVERDEVMODE* out, HANDLE printer, LPCWSTR deviceName)
{
    const MODELTABLES& tables = ModelTables();
    const AUTOPALETTEITEM preset = DefaultPreset(printer);
    // The driver's fallback defaults, then what the interface's own defaults hold otherwise.
    SetBaseDevMode(out, deviceName);

    DEVMODEW& p = out->dmPublic;
    p.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES | DM_COLOR | DM_TTOPTION |
                 DM_FORMNAME;
    p.dmPaperSize = kDefaultPaper;
    // For a turned row, width and length swap places. For example, a row 1000 wide and 2000 long
    // gives dmPaperWidth 2000 and dmPaperLength 1000.
    const PAPERROW& row = tables.papers.rows[size_t(PaperRowOfId(tables.papers, kDefaultPaper))];
    const bool turned = (row.flags & PRF_FEED_MASK) == PRF_FEED_TURNED;
    p.dmPaperLength = SHORT(turned ? row.width : row.length);
    p.dmPaperWidth = SHORT(turned ? row.length : row.width);
    p.dmColor = SHORT(preset.colorMode);
    CopyStringW(p.dmFormName, nullptr, CCHFORMNAME);

    DMEXTRA_MAIN& m = out->main;
    m.extraSize = kDmExtraSize;
    m.legacyMonoColor = 4;
    m.legacyImageEffect = 100;
    for (const PAPERROW& r : tables.papers.rows) {
        // Rows are read up to the end row. Each user-defined row fills the custom slot its flags
        // name, and slot numbers at or above kCustomPaperSlots are skipped.
        if (r.id < 0) break;
        const DWORD slot = r.flags & PRF_SLOT_MASK;
        if ((r.flags & PRF_USER_DEFINED) && slot < DWORD(kCustomPaperSlots)) PaperRowToSlot(&m.customPaper[slot], r);
    }

    DMEXTRA_PALETTE& pal = out->palette;
    // The preset's ANSI title becomes the palette name, at most 64 wide characters.
    hxt::ui::AnsiToUnicode(pal.paletteName, 64, preset.title);
    pal.rasterMode = 2;
    pal.palette = preset;

    out->part3.reserved2 = 8;
    out->part3.value1 = 180;
    out->part3.value2 = -1;
    return TRUE;
}

BOOL ConvertDevmodeOut(const DRIVERDEVMODE& work, const DEVMODEW* in, DEVMODEW* out)
{
    if (!out) return FALSE;
    const DEVMODEW& w = work.dmPublic;
    if (!in) {
        // With no input mode, the work mode is copied whole, at its own size, so out must hold
        // dmSize plus dmDriverExtra bytes.
        std::memcpy(out, &work, size_t(w.dmSize) + w.dmDriverExtra);
        return TRUE;
    }
    // The conversion is made in a scratch copy, so a failed one leaves the output untouched.
    std::unique_ptr<DRIVERDEVMODE> scratch(new (std::nothrow) DRIVERDEVMODE{});
    if (!scratch) return FALSE;
    DEVMODEW& o = scratch->dmPublic;
    // The output takes the smaller public size along with that side's spec version, and likewise
    // the smaller driver extra with its driver version. For example, an input of 156 bytes against
    // a work mode of 220 gives 156 and the input's version.
    const bool inSmaller = in->dmSize < w.dmSize;
    o.dmSpecVersion = inSmaller ? in->dmSpecVersion : w.dmSpecVersion;
    o.dmSize = inSmaller ? in->dmSize : w.dmSize;
    const bool inExtraSmaller = in->dmDriverExtra < w.dmDriverExtra;
    o.dmDriverVersion = inExtraSmaller ? in->dmDriverVersion : w.dmDriverVersion;
    o.dmDriverExtra = inExtraSmaller ? in->dmDriverExtra : w.dmDriverExtra;
    const size_t outSize = size_t(o.dmSize) + o.dmDriverExtra;
    if (ConvertDevmode(&work.dmPublic, sizeof work, &o, outSize) <= 0) return FALSE;
    std::memcpy(out, scratch.get(), outSize);
    return TRUE;
}

BOOL GetPrinterDevMode(DRIVERDEVMODE* out, HANDLE printer, LPCWSTR deviceName)
{
    std::vector<BYTE> info;
    if (GetPrinterInfo2(printer, info)) {
        const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
        if (const DEVMODEW* dm = pi->pDevMode) {
            // room is the number of bytes from the stored mode to the buffer's end. The mode is
            // cut to the DRIVERDEVMODE size and taken only if it lies within room.
            const size_t room = size_t(info.data() + info.size() - reinterpret_cast<const BYTE*>(dm));
            size_t own = size_t(dm->dmSize) + dm->dmDriverExtra;
            if (own > sizeof *out) own = sizeof *out;
            if (own <= room) {
                // Zeroing first leaves the tail zero when the stored mode is shorter than
                // DRIVERDEVMODE.
                std::memset(out, 0, sizeof *out);
                std::memcpy(out, dm, own);
                return TRUE;
            }
        }
    }
    // Defaults are used when there is no printer info or stored mode, or when the mode does not
    // fit.
    return SetDefaultDevMode(out, printer, deviceName);
}

BOOL UpgradeDevMode(HANDLE printer)
{
    std::vector<BYTE> info;
    if (!GetPrinterInfo2(printer, info)) return FALSE;
    auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
    std::unique_ptr<DRIVERDEVMODE> defaults(new (std::nothrow) DRIVERDEVMODE);
    if (!defaults) return FALSE;
    SetDefaultDevMode(defaults.get(), printer, pi->pDriverName);
    const DEVMODEW* stored = pi->pDevMode;
    bool store = !stored;
    // A stored mode of the current versions is left as it is and nothing is written; the function
    // still returns TRUE.
    if (stored && (stored->dmSpecVersion != kDmSpecVersion || stored->dmDriverVersion != kDmDriverVersion)) {
        const size_t room = size_t(info.data() + info.size() - reinterpret_cast<const BYTE*>(stored));
        store = ConvertDevmode(stored, room, &defaults->dmPublic, sizeof *defaults) > 0;
    }
    if (store) {
        // Only pDevMode is replaced in the copied PRINTER_INFO_2; the other fields are written
        // back as read.
        PRINTER_INFO_2W update = *pi;
        update.pDevMode = &defaults->dmPublic;
        SetPrinterW(printer, 2, reinterpret_cast<BYTE*>(&update), 0);
        WritePaperDataFromPlugin(printer, ModuleBasePath());
    }
    return TRUE;
}

extern "C" BOOL DrvConvertDevMode(LPWSTR printerName, const DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD mode)
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    switch (mode) {
    case CDM_CONVERT: {
        if (!out || !in) break;
        const LONG own = LONG(out->dmSize) + out->dmDriverExtra;
        // Out's own header sizes decide how many bytes are needed. A smaller *size falls through
        // to ERROR_INVALID_PARAMETER.
        if (*size < own) break;
        if (ConvertDevmode(in, size_t(LONG(in->dmSize) + in->dmDriverExtra), out, size_t(own)) <= 0) break;
        *size = own;
        return TRUE;
    }
    case CDM_CONVERT351:
        // A short or missing buffer gets the required size back with ERROR_INSUFFICIENT_BUFFER, so
        // the caller can retry.
        if (!out || *size < k351Size) {
            *size = k351Size;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        if (!in) break;
        // The 3.51 header is set before converting, so ConvertDevmode sees the target's layout.
        out->dmSpecVersion = 0x320;
        out->dmSize = 188;
        out->dmDriverVersion = 0x400;
        out->dmDriverExtra = kDmExtraSize;
        if (ConvertDevmode(in, size_t(LONG(in->dmSize) + in->dmDriverExtra), out, size_t(k351Size)) <= 0) break;
        *size = k351Size;
        return TRUE;
    case CDM_DRIVER_DEFAULT: {
        if (!out || *size < kFullSize) {
            *size = kFullSize;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        *size = kFullSize;
        HANDLE printer = nullptr;
        // The printer is opened by name only to read its driver's name. The first
        // GetPrinterDriverW call just asks for the size needed.
        if (!printerName || !OpenPrinterW(printerName, &printer, nullptr)) return FALSE;
        std::vector<BYTE> driver;
        DWORD needed = 0;
        BOOL ok = FALSE;
        if (!GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed) &&
            GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed) {
            driver.resize(needed);
            if (GetPrinterDriverW(printer, nullptr, 2, driver.data(), needed, &needed)) {
                const auto* di = reinterpret_cast<const DRIVER_INFO_2W*>(driver.data());
                ok = SetDefaultDevMode(reinterpret_cast<DRIVERDEVMODE*>(out), printer, di->pName);
            }
        }
        ClosePrinter(printer);
        return ok;
    }
    default:
        return FALSE;
    }
    // Every case that breaks out ends here as a parameter error.
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
