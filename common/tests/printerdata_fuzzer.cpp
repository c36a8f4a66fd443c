// Printer-data values from arbitrary bytes: a store of named values cut from the input, read
// through the pair reader (saving copies included) and the record parsers.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "common/printerdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each value: a name byte (index into a small name set), a length byte, the bytes.
    static const char* names[] = {"PaperSize",      "PaperData",      "PaperSize01",     "PaperData01",
                                  "PaperSize02",    "PaperData02",    "PrinterDataSize", "PrinterData",
                                  "TTFontSubTableSize", "TTFontSubTable", "HeadShadingSize", "HeadShadingData",
                                  "PaperDataSaving", "PrinterDataSaving"};
    std::map<std::string, std::vector<BYTE>> values;
    for (size_t at = 0; at + 2 <= size;) {
        const std::string name = names[data[at] % (sizeof names / sizeof names[0])];
        const size_t len = data[at + 1];
        at += 2;
        const size_t take = len < size - at ? len : size - at;
        values[name].assign(data + at, data + at + take);
        at += take;
    }
    PrinterDataGetter get = [&](std::string_view name, DWORD*, std::vector<BYTE>& out) {
        auto it = values.find(std::string(name));
        if (it == values.end()) return false;
        out = it->second;
        return true;
    };
    std::vector<BYTE> bytes;
    if (ReadDataPair(get, PDI_PAPERDATA, bytes)) PaperItemsFromBytes(bytes);
    if (ReadDataPair(get, PDI_TTFONTSUBTABLE, bytes)) TTFontSubTableToBytes(TTFontSubTableFromBytes(bytes));
    PRINTERPROPERTIES props = DefaultPrinterProperties(false, false, 1252);
    if (ReadDataPair(get, PDI_PRINTERDATA, bytes)) PrinterPropertiesFromBytes(bytes, props);
    HEADSHADINGDATA hs;
    if (ReadDataPair(get, PDI_HEADSHADINGDATA, bytes)) {
        HeadShadingFromBytes(bytes, hs);
        HeadShadingStoredLength(bytes.data(), DWORD(bytes.size()));
    }
    return 0;
}
