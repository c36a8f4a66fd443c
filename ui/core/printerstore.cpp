/*
 * Connects the shared printer-data store to the spooler for one printer handle. Getter and setter
 * lambdas wrap GetPrinterDataW and SetPrinterDataW, and the handle-based pair functions pass them
 * to the common store functions. Writes run under a named store lock built from the printer's
 * name, which is read through PRINTER_INFO_2. The device-settings record starts from defaults
 * computed from "PrinterHT", the user locale and the ANSI code page, and a stored pair replaces
 * them when it parses.
 */
#include "printerstore.h"

#include <string>

#include "common/storelock.h"
#include "win/codepage.h"
#include "win/kernel.h"
#include "win/locale.h"
#include "win/spool.h"

namespace {

// Widens each byte to one UTF-16 unit, so only ASCII names come through unchanged.
std::u16string Wide(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

PrinterDataGetter SpoolerPrinterDataGetter(HANDLE printer)
{
    return TwoCallPrinterDataGetter([printer](LPWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
        return GetPrinterDataW(printer, name, type, data, size, needed);
    });
}

PrinterDataSetter SpoolerPrinterDataSetter(HANDLE printer)
{
    return [printer](std::string_view name, DWORD type, const BYTE* bytes, DWORD size) {
        return SetPrinterDataW(printer, Wide(name).c_str(), type, bytes, size) == ERROR_SUCCESS;
    };
}

bool ReadDataPair(HANDLE printer, int index, std::vector<BYTE>& data)
{
    return ReadDataPair(SpoolerPrinterDataGetter(printer), index, data);
}

bool ReadDataPairs(HANDLE printer, DataPairRead* reads, size_t count)
{
    return ReadDataPairs(SpoolerPrinterDataGetter(printer), reads, count);
}

bool WriteDataPairs(HANDLE printer, const DataPairWrite* writes, size_t count)
{
    // Held only while the pairs are written: a wait for it lasts one other save at most.
    HANDLE lock = hxt::LockStore(u"HXTUI printer data " + PrinterNameOf(printer));
    const bool ok = WriteDataPairs(SpoolerPrinterDataGetter(printer), SpoolerPrinterDataSetter(printer), writes, count);
    hxt::UnlockStore(lock);
    return ok;
}

bool WriteDataPair(HANDLE printer, int index, const BYTE* data, DWORD size)
{
    const DataPairWrite write{index, data, size};
    return WriteDataPairs(printer, &write, 1);
}

bool IsMetricLocale()
{
    WCHAR text[16] = {};
    // A failed read or an empty string counts as not metric.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 16) <= 0 || !text[0]) return false;
    long country = 0;
    for (const WCHAR* c = text; *c; ++c) {
        // Any non-digit gives false. The bound stops the running value before a multiply could
        // overflow long, so an overlong number also gives false.
        if (*c < u'0' || *c > u'9' || country > 100000) return false;
        country = country * 10 + (*c - u'0');
    }
    // Example: text "1" gives country 1 and false, while "33" is outside every excluded range and
    // gives true.
    return !(country == 1 || country == 2 || (country >= 50 && country <= 59) || (country >= 500 && country <= 599));
}

PRINTERPROPERTIES BasePrinterProperties(HANDLE printer)
{
    DWORD ht = 0;
    // The device halftone flag is on only when the DWORD reads and is nonzero.
    const bool deviceHt = ReadPrinterDataDword(SpoolerPrinterDataGetter(printer), "PrinterHT", ht) && ht != 0;
    return DefaultPrinterProperties(deviceHt, IsMetricLocale(), GetACP());
}

PRINTERPROPERTIES GetPrinterProperties(HANDLE printer, BOOL* stored)
{
    PRINTERPROPERTIES props = BasePrinterProperties(printer);
    std::vector<BYTE> bytes;
    const bool found = ReadDataPair(printer, PDI_PRINTERDATA, bytes) && PrinterPropertiesFromBytes(bytes, props);
    // Rebuilt from the defaults because a failed parse may already have written into props.
    if (!found) props = BasePrinterProperties(printer);
    if (stored) *stored = found ? TRUE : FALSE;
    return props;
}

BOOL WritePrinterProperties(HANDLE printer, const PRINTERPROPERTIES& props)
{
    const DWORD ht = (props.deviceFlags & PPF_DEVICE_HT) ? 1 : 0;
    // Mirrors the halftone bit into its own value, which BasePrinterProperties reads back.
    SpoolerPrinterDataSetter(printer)("PrinterHT", kPrinterDataDword, reinterpret_cast<const BYTE*>(&ht), 4);
    return WriteDataPair(printer, PDI_PRINTERDATA, reinterpret_cast<const BYTE*>(&props), sizeof props) ? TRUE
                                                                                                           : FALSE;
}

bool GetPrinterInfo2(HANDLE printer, std::vector<BYTE>& info)
{
    info.clear();
    DWORD needed = 0;
    // The sizing call must fail with ERROR_INSUFFICIENT_BUFFER and ask for at least a
    // PRINTER_INFO_2W. Success on a null buffer or any other error means there is nothing usable.
    if (GetPrinterW(printer, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
        needed < sizeof(PRINTER_INFO_2W))
        return false;
    info.resize(needed);
    if (!GetPrinterW(printer, 2, info.data(), needed, &needed)) {
        info.clear();
        return false;
    }
    return true;
}

std::u16string PrinterNameOf(HANDLE printer)
{
    std::vector<BYTE> info;
    if (!GetPrinterInfo2(printer, info)) return {};
    const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
    // The string points into info's buffer, so it is copied out before info goes away.
    return pi->pPrinterName ? pi->pPrinterName : u"";
}
