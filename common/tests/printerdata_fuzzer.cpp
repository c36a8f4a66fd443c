// Printer-data values from arbitrary bytes: a store of named values cut from the input, read
// through the pair reader (saving copies included) and the record parsers; then saves over
// that store, which must leave the saved pair reading as saved and the others of its group as
// they read before.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/printerdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each value: a name byte (index into a small name set), a length byte, the bytes.
    static const char* names[] = {"PaperSize",      "PaperData",      "PaperSize01",     "PaperData01",
                                  "PaperSize02",    "PaperData02",    "PrinterDataSize", "PrinterData",
                                  "TTFontSubTableSize", "TTFontSubTable", "HeadShadingSize", "HeadShadingData",
                                  "PaperDataSaving", "PrinterDataSaving", "AutoPaletteDataSaving",
                                  "AutoPaletteSize", "AutoPaletteData", "AutoPaletteControlSize",
                                  "AutoPaletteControl", "AutoPaletteCountSize", "AutoPaletteCount"};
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

    PrinterDataSetter set = [&](std::string_view name, DWORD, const BYTE* b, DWORD n) {
        values[std::string(name)].assign(b, b + n);
        return true;
    };
    // The papers saved as the input's first bytes: they read as saved.
    const DWORD newSize = size ? DWORD(data[0]) * 9 : 0;
    std::vector<BYTE> fresh(newSize);
    for (DWORD i = 0; i < newSize; ++i) fresh[i] = BYTE(i * 13 + size);
    if (!WriteDataPair(get, set, PDI_PAPERDATA, fresh.data(), newSize)) __builtin_trap();
    if (ReadDataPair(get, PDI_PAPERDATA, bytes) != (newSize != 0) || bytes != fresh) __builtin_trap();
    // One of the preset store's three saved alone: the other two read as they did.
    DataPairRead before[] = {{PDI_AUTOPALETTEDATA, {}, false}, {PDI_AUTOPALETTECONTROL, {}, false},
                             {PDI_AUTOPALETTECOUNT, {}, false}};
    if (!ReadDataPairs(get, before, 3)) __builtin_trap();
    const BYTE control[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    const DataPairWrite one{PDI_AUTOPALETTECONTROL, control, sizeof control};
    if (!WriteDataPairs(get, set, &one, 1)) __builtin_trap();
    DataPairRead after[] = {{PDI_AUTOPALETTEDATA, {}, false}, {PDI_AUTOPALETTECONTROL, {}, false},
                            {PDI_AUTOPALETTECOUNT, {}, false}};
    if (!ReadDataPairs(get, after, 3)) __builtin_trap();
    if (after[0].found != before[0].found || after[0].data != before[0].data) __builtin_trap();
    if (after[2].found != before[2].found || after[2].data != before[2].data) __builtin_trap();
    if (!after[1].found || after[1].data != std::vector<BYTE>(control, control + sizeof control)) __builtin_trap();
    return 0;
}
