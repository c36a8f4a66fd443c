/*
 * Answers the spooler's questions about what the printer can do and whether a job's device mode
 * suits it. DrvDeviceCapabilities first builds a working device mode with PrepareDevMode, which is
 * the printer's stored or default mode with any caller mode merged over it. It then answers each
 * capability from the model's paper table or from fixed values. DevQueryPrintEx merges a job's
 * mode over fresh defaults. When that fails, it writes a string resource into the caller's error
 * buffer through FormatErrorText.
 */
#include "devcaps.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "devmode_ui.h"
#include "dialog_helpers.h"
#include "modeltables.h"
#include "papertables.h"
#include "win/user.h"

namespace {

constexpr int kPaperNameSlot = 64;
constexpr int kBinNameSlot = 24;
constexpr UINT kTextAutoFeed = 2000;
constexpr WORD kAutoFeedBin = 4;  // DMBIN_TRACTOR
constexpr DWORD kMaxCopies = 9999;

// Counts rows up to the first one with a negative id, which ends the table. For example, ids 1, 9,
// -1 give 2, and a table with no such row counts every row.
int PaperCount(const PaperTable& table)
{
    int n = 0;
    while (size_t(n) < table.rows.size() && table.rows[size_t(n)].id >= 0) ++n;
    return n;
}

// The device mode the answers come from: the printer's own (or the defaults) with the
// caller's merged over it; none when memory or the merge fails.
std::unique_ptr<DRIVERDEVMODE> PrepareDevMode(HANDLE printer, LPWSTR deviceName, const DEVMODEW* in)
{
    std::unique_ptr<DRIVERDEVMODE> dm(new (std::nothrow) DRIVERDEVMODE{});
    if (!dm || !GetPrinterDevMode(dm.get(), printer, deviceName)) return nullptr;
    // The caller's mode is read as its public part plus its driver extra. Any merge result other
    // than 1 yields no device mode, so the caller reports GDI_ERROR.
    if (in && ValidateSetDevMode(dm.get(), in, size_t(in->dmSize) + in->dmDriverExtra) != 1) return nullptr;
    return dm;
}

}  // namespace

int FormatErrorText(HINSTANCE module, LPWSTR buffer, DWORD size, LPDWORD needed, LPCWSTR format, ...)
{
    va_list args;
    va_start(args, format);
    // One character is held back for the NUL. With no buffer or a size of 0, room is 0 and
    // characters are only counted. total starts at 1 to count that NUL.
    const DWORD room = buffer && size ? size - 1 : 0;
    DWORD written = 0, total = 1;
    bool full = false;
    auto put = [&](const char16_t* text, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            // Characters past room set full but still add to total, so *needed gets the whole
            // text's length even when the buffer is short.
            if (written < room)
                buffer[written++] = text[i];
            else
                full = true;
        }
        total += DWORD(n);
    };
    auto number = [&](const char* spec, DWORD value) {
        char digits[16];
        // "%d" reads the DWORD as signed, so 0xFFFFFFFF prints as -1. The other specs format the
        // unsigned value directly. Sixteen chars hold the longest form, "-2147483648", and its
        // NUL.
        const int n = spec[1] == 'd' ? std::snprintf(digits, sizeof digits, "%d", int32_t(value))
                                     : std::snprintf(digits, sizeof digits, spec, value);
        char16_t wide[16];
        for (int i = 0; i < n; ++i) wide[i] = char16_t(digits[i]);
        put(wide, size_t(n));
    };
    // With no needed pointer, nothing more can be learned once the buffer is full, so the walk
    // stops there.
    for (LPCWSTR f = format; f && *f && !(full && !needed); ++f) {
        if (*f != u'%') {
            put(f, 1);
            continue;
        }
        const char16_t c = *++f;
        // A lone % at the very end ends the walk without writing anything.
        if (!c) break;
        switch (c) {
        case u'!': {
            WCHAR text[256];
            const int n = LoadStringW(module, va_arg(args, UINT), text, 256);
            put(text, size_t(n > 0 ? n : 0));
            break;
        }
        case u's': {
            LPCWSTR text = va_arg(args, LPCWSTR);
            if (text) put(text, std::char_traits<char16_t>::length(text));
            break;
        }
        case u'd': number("%d", va_arg(args, DWORD)); break;
        case u'u': number("%u", va_arg(args, DWORD)); break;
        case u'x': number("%x", va_arg(args, DWORD)); break;
        case u'X': number("%X", va_arg(args, DWORD)); break;
        case u'c': {
            const char16_t one = char16_t(va_arg(args, UINT));
            put(&one, 1);
            break;
        }
        // "%%" and unknown conversions write the character itself and take no argument.
        default: put(&c, 1); break;
        }
    }
    va_end(args);
    // written never exceeds size - 1, so the NUL always fits.
    if (buffer && size) buffer[written] = 0;
    if (needed) *needed = total;
    return int(written);
}

extern "C" DWORD DrvDeviceCapabilities(HANDLE printer, LPWSTR deviceName, WORD capability, void* output,
                                       DEVMODEW* devMode)
{
    const std::unique_ptr<DRIVERDEVMODE> dm = PrepareDevMode(printer, deviceName, devMode);
    if (!dm) return GDI_ERROR;
    const PaperTable& papers = ModelTables().papers;
    const int count = PaperCount(papers);
    const DEVMODEW& pub = dm->dmPublic;
    switch (capability) {
    case DC_FIELDS: return pub.dmFields;
    case DC_PAPERS:
        // With a null output only the count is returned, which lets the caller size its array
        // first.
        if (auto* ids = static_cast<WORD*>(output))
            for (int i = 0; i < count; ++i) ids[i] = WORD(papers.rows[size_t(i)].id);
        return DWORD(count);
    case DC_PAPERSIZE:
        if (auto* sizes = static_cast<LONG*>(output)) {
            for (int i = 0; i < count; ++i) {
                PAPERROW row;
                std::string name;
                GetPaperRow(papers, &row, papers.rows[size_t(i)].id, *dm, &name);
                // For a row fed turned, width and length swap places in the reported pair.
                const bool turned = (row.flags & PRF_FEED_MASK) == PRF_FEED_TURNED;
                sizes[2 * i] = LONG(turned ? row.length : row.width);
                sizes[2 * i + 1] = LONG(turned ? row.width : row.length);
            }
        }
        return DWORD(count);
    case DC_MINEXTENT: {
        const SizePair s = SmallestPaperSize(0, 2);
        // The first value goes in the low word and the second in the high word, each cut to 16
        // bits.
        return MAKELONG(WORD(s.first), WORD(s.second));
    }
    case DC_MAXEXTENT: {
        const SizePair s = LargestPaperSize(0, 2);
        return MAKELONG(WORD(s.first), WORD(s.second));
    }
    case DC_BINS:
        // Only one bin is reported: the tractor feed.
        if (output) *static_cast<WORD*>(output) = kAutoFeedBin;
        return 1;
    case DC_DUPLEX: return 0;
    case DC_SIZE: return pub.dmSize;
    case DC_EXTRA: return pub.dmDriverExtra;
    case DC_VERSION: return pub.dmSpecVersion;
    case DC_DRIVER: return pub.dmDriverVersion;
    case DC_BINNAMES:
        if (auto* name = static_cast<LPWSTR>(output)) {
            // A name of the slot's whole width has no NUL in it, as bin names go.
            WCHAR text[256];
            const int n = hxt::ui::LoadStringOrText(hxt::ui::HelperModule(), kTextAutoFeed, text, 256);
            // The slot is zeroed first, so a name shorter than 24 characters is NUL-padded.
            std::memset(name, 0, kBinNameSlot * sizeof(WCHAR));
            std::memcpy(name, text, size_t(std::min(n, kBinNameSlot)) * sizeof(WCHAR));
        }
        return 1;
    case DC_ENUMRESOLUTIONS:
        // A single resolution of 600 by 600 is reported.
        if (auto* res = static_cast<LONG*>(output)) res[0] = res[1] = 600;
        return 1;
    case DC_FILEDEPENDENCIES: return 0;  // no files: the output is left alone
    case DC_TRUETYPE: return (pub.dmFields & DM_TTOPTION) ? DCTT_BITMAP | DCTT_SUBDEV : 0;
    case DC_PAPERNAMES:
        if (auto* names = static_cast<LPWSTR>(output)) {
            for (int i = 0; i < count; ++i) {
                PAPERROW row;
                std::string store;
                GetPaperRow(papers, &row, papers.rows[size_t(i)].id, *dm, &store);
                // Each name takes its own 64-character slot, zeroed before loading so short names
                // end in NULs.
                LPWSTR slot = names + size_t(i) * kPaperNameSlot;
                std::memset(slot, 0, kPaperNameSlot * sizeof(WCHAR));
                hxt::ui::LoadStringOrText(hxt::ui::HelperModule(), row.name, slot, kPaperNameSlot);
            }
        }
        return DWORD(count);
    case DC_ORIENTATION: return 90;
    case DC_COPIES: return kMaxCopies;
    default: return GDI_ERROR;
    }
}

extern "C" BOOL DevQueryPrintEx(PDEVQUERYPRINT_INFO info)
{
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A job without a device mode is accepted as it is.
    if (!info->pDevMode) return TRUE;
    UINT error = kTextNoMemory;
    if (std::unique_ptr<DRIVERDEVMODE> dm{new (std::nothrow) DRIVERDEVMODE{}}) {
        // The job's mode is merged over the printer's defaults. A result of 0 gives the refusal
        // text. Any other failure, or a failed allocation, keeps the no-memory text.
        SetDefaultDevMode(dm.get(), info->hPrinter, nullptr);
        const DEVMODEW* job = info->pDevMode;
        const int merged = ValidateSetDevMode(dm.get(), job, size_t(job->dmSize) + job->dmDriverExtra);
        if (merged == 1) return TRUE;
        if (merged == 0) error = kTextDevModeRefused;
    }
    // Loads the chosen string resource into the job's error buffer, with cchNeeded receiving the
    // full length including the NUL.
    FormatErrorText(hxt::ui::HelperModule(), info->pszErrorStr, info->cchErrorStr, &info->cchNeeded, u"%!", error);
    return FALSE;
}
