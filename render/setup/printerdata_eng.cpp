/*
 * Reads a printer's stored values through EngGetPrinterData and returns them as engine
 * allocations. Each handle-based function builds an EngPrinterDataGetter and hands it to the
 * shared parsers, so the From variants work over any printer-data source. Property flags are
 * rewritten from the current halftone setting and code page. TrueType substitution text is parsed
 * and re-encoded before it is kept, and FindTrueTypeSubst walks that kept text.
 */
#include "render/setup/printerdata_eng.h"

#include <cstring>
#include <string>

#include "render/pdev.h"
#include "win/codepage.h"

namespace {

// Allocates allocSize zeroed bytes and copies only the first size bytes, so any remainder stays
// zero; it returns NULL only when the allocation fails.
template <class T>
T* EngCopy(const void* bytes, size_t size, size_t allocSize)
{
    auto* p = static_cast<T*>(EngAllocMem(FL_ZERO_MEMORY, ULONG(allocSize), kMemTag));
    if (p && size) std::memcpy(p, bytes, size);
    return p;
}

}  // namespace

PrinterDataGetter EngPrinterDataGetter(HANDLE printer)
{
    // The lambda holds the handle by value, so the getter can be used after this function returns.
    return TwoCallPrinterDataGetter([printer](LPWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
        return EngGetPrinterData(printer, name, type, data, size, needed);
    });
}

BYTE* GetPrinterDataFromRegistry(HANDLE printer, DWORD* size, int index)
{
    std::vector<BYTE> data;
    // *size is cleared first so a failed read reports 0; it is set only once the copy exists.
    if (size) *size = 0;
    if (!ReadDataPair(EngPrinterDataGetter(printer), index, data)) return nullptr;
    BYTE* p = EngCopy<BYTE>(data.data(), data.size(), data.size());
    if (p && size) *size = DWORD(data.size());
    return p;
}

PRINTERPROPERTIES* GetPrinterPropertiesFrom(const PrinterDataGetter& get, BOOL* defaultsUsed)
{
    DWORD ht = 0;
    // A missing or zero PrinterHT value means no device halftone.
    const bool deviceHt = ReadPrinterDataDword(get, "PrinterHT", ht) && ht != 0;
    PRINTERPROPERTIES props = DefaultPrinterProperties(false, false, GetACP());
    std::vector<BYTE> bytes;
    const bool stored = ReadDataPair(get, PDI_PRINTERDATA, bytes) && PrinterPropertiesFromBytes(bytes, props);
    // defaultsUsed is TRUE when the stored value is missing or fails to parse.
    if (defaultsUsed) *defaultsUsed = stored ? FALSE : TRUE;
    // The driver's own view of the flags: halftone and code page as found now, never metric.
    props.deviceFlags = (props.deviceFlags & ~(PPF_METRIC | PPF_DEVICE_HT | PPF_NON_WESTERN_ACP)) |
                        (deviceHt ? PPF_DEVICE_HT : 0) | (IsNonWesternAnsiCodePage(GetACP()) ? PPF_NON_WESTERN_ACP : 0);
    return EngCopy<PRINTERPROPERTIES>(&props, sizeof props, sizeof props);
}

PRINTERPROPERTIES* GetPrinterProperties(HANDLE printer, BOOL* defaultsUsed)
{
    return GetPrinterPropertiesFrom(EngPrinterDataGetter(printer), defaultsUsed);
}

PRINTERPROPERTIES* BasePrinterProperties(HANDLE printer)
{
    DWORD ht = 0;
    const bool deviceHt = ReadPrinterDataDword(EngPrinterDataGetter(printer), "PrinterHT", ht) && ht != 0;
    // Unlike GetPrinterPropertiesFrom, this ignores the stored PrinterData and passes the halftone
    // setting into the defaults.
    PRINTERPROPERTIES props = DefaultPrinterProperties(deviceHt, false, GetACP());
    return EngCopy<PRINTERPROPERTIES>(&props, sizeof props, sizeof props);
}

int GetDeviceHalftoneSetup(HANDLE printer, DEVHTINFO* info)
{
    std::vector<BYTE> bytes;
    // Any length other than exactly one DEVHTINFO counts as absent and leaves info untouched.
    if (!EngPrinterDataGetter(printer)("CurDevHTInfo", nullptr, bytes) || bytes.size() != sizeof(DEVHTINFO)) return 0;
    std::memcpy(info, bytes.data(), sizeof *info);
    return 1;
}

TTSUBSTTABLE* TrueTypeSubstTableFromBytes(const std::vector<BYTE>& bytes)
{
    // Keep only the well-formed pairs, re-encoded, so lookups never run past the end.
    const std::vector<BYTE> text = TTFontSubTableToBytes(TTFontSubTableFromBytes(bytes));
    // The allocation is the header up to text plus the re-encoded bytes, zeroed by EngCopy before
    // the text is written.
    auto* t = EngCopy<TTSUBSTTABLE>(nullptr, 0, offsetof(TTSUBSTTABLE, text) + text.size());
    if (!t) return nullptr;
    t->bytes = DWORD(text.size());
    std::memcpy(t->text, text.data(), text.size());
    return t;
}

TTSUBSTTABLE* CurrentTrueTypeSubstTable(HANDLE printer)
{
    std::vector<BYTE> bytes;
    if (!ReadDataPair(EngPrinterDataGetter(printer), PDI_TTFONTSUBTABLE, bytes)) return nullptr;
    return TrueTypeSubstTableFromBytes(bytes);
}

LPCWSTR FindTrueTypeSubst(const TTSUBSTTABLE* table, LPCWSTR faceName)
{
    if (!table || !faceName) return nullptr;
    // bytes counts bytes, so halving gives WCHARs. The walk stops at end, at an empty name, or
    // when a name leaves no room for its device string.
    const LPCWSTR end = table->text + table->bytes / 2;
    const std::u16string_view face(faceName);
    for (LPCWSTR p = table->text; p < end && *p;) {
        const std::u16string_view name(p);
        const LPCWSTR device = p + name.size() + 1;
        if (device >= end) break;
        // The comparison is exact, and the first matching pair wins.
        if (name == face) return device;
        p = device + std::u16string_view(device).size() + 1;
    }
    return nullptr;
}

BYTE* GetDefPaperData(HANDLE printer, DWORD* size) { return GetPrinterDataFromRegistry(printer, size, PDI_PAPERDATA); }

BYTE* HeadShadingDataFrom(const PrinterDataGetter& get)
{
    std::vector<BYTE> bytes;
    HEADSHADINGDATA data;
    if (!ReadDataPair(get, PDI_HEADSHADINGDATA, bytes) || !HeadShadingFromBytes(bytes, data)) return nullptr;
    return EngCopy<BYTE>(&data, sizeof data, sizeof data);
}

BYTE* GetHeadShadingData(HANDLE printer) { return HeadShadingDataFrom(EngPrinterDataGetter(printer)); }

BYTE* EngMyGetPrinter(HANDLE printer, DWORD level)
{
    DWORD needed = 0;
    // The sizing call must fail with ERROR_INSUFFICIENT_BUFFER and report a non-zero size; a
    // success or any other error yields NULL.
    if (EngGetPrinter(printer, level, nullptr, 0, &needed) || EngGetLastError() != ERROR_INSUFFICIENT_BUFFER || !needed)
        return nullptr;
    auto* buf = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, needed, kMemTag));
    if (!buf) return nullptr;
    // A failing second call frees the buffer, so the caller gets either a filled buffer or NULL.
    if (!EngGetPrinter(printer, level, buf, needed, &needed)) {
        EngFreeMem(buf);
        return nullptr;
    }
    return buf;
}
