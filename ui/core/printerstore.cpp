#include "printerstore.h"

#include <string>

#include "win/codepage.h"
#include "win/spool.h"

namespace {

std::u16string Wide(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

PrinterDataGetter SpoolerPrinterDataGetter(HANDLE printer)
{
    return [printer](std::string_view name, DWORD* type, std::vector<BYTE>& bytes) {
        const std::u16string w = Wide(name);
        DWORD needed = 0, t = 0;
        bytes.clear();
        // Two calls: the size, then the value; a value that grows in between is refused.
        DWORD rc = GetPrinterDataW(printer, w.c_str(), &t, nullptr, 0, &needed);
        if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return false;
        bytes.resize(needed);
        DWORD got = 0;
        rc = GetPrinterDataW(printer, w.c_str(), &t, bytes.data(), needed, &got);
        if (rc != ERROR_SUCCESS || got > needed) {
            bytes.clear();
            return false;
        }
        bytes.resize(got);
        if (type) *type = t;
        return true;
    };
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

bool WriteDataPair(HANDLE printer, int index, const BYTE* data, DWORD size)
{
    return WriteDataPair(SpoolerPrinterDataSetter(printer), index, data, size);
}

PRINTERPROPERTIES BasePrinterProperties(HANDLE printer)
{
    DWORD ht = 0;
    const bool deviceHt = ReadPrinterDataDword(SpoolerPrinterDataGetter(printer), "PrinterHT", ht) && ht != 0;
    return DefaultPrinterProperties(deviceHt, false, GetACP());
}

PRINTERPROPERTIES GetPrinterProperties(HANDLE printer, BOOL* stored)
{
    PRINTERPROPERTIES props = BasePrinterProperties(printer);
    std::vector<BYTE> bytes;
    const bool found = ReadDataPair(printer, PDI_PRINTERDATA, bytes) && PrinterPropertiesFromBytes(bytes, props);
    if (!found) props = BasePrinterProperties(printer);
    if (stored) *stored = found ? TRUE : FALSE;
    return props;
}

BOOL WritePrinterProperties(HANDLE printer, const PRINTERPROPERTIES& props)
{
    const DWORD ht = (props.deviceFlags & PPF_DEVICE_HT) ? 1 : 0;
    SpoolerPrinterDataSetter(printer)("PrinterHT", kPrinterDataDword, reinterpret_cast<const BYTE*>(&ht), 4);
    return WriteDataPair(printer, PDI_PRINTERDATA, reinterpret_cast<const BYTE*>(&props), sizeof props) ? TRUE
                                                                                                           : FALSE;
}
