// The spooler's ANSI printer list over its UTF-16 calls.
#include "win/spool_ansi.h"

#include <cstring>
#include <string>
#include <vector>

#include "win/codepage.h"
#include "win/kernel.h"
#include "printer_list.h"

namespace {

// Holds one printer's three strings, already converted from UTF-16 to the code page.
struct Listed {
    std::string name, port, driver;
};

// The printers in the spooler's order, by their level-2 record.
std::vector<Listed> ListPrinters()
{
    std::vector<Listed> out;
    // Null fields in the record become empty strings, which still take one terminator byte in
    // EnumPrintersA.
    auto text = [](LPCWSTR s) { return s ? hxt::Utf16ToCodePage(s) : std::string(); };
    for (const auto& info : hxt::spool::PrinterRecords(2)) {
        const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
        out.push_back(Listed{text(p2->pPrinterName), text(p2->pPortName), text(p2->pDriverName)});
    }
    return out;
}

}  // namespace

extern "C" {

BOOL EnumPrintersA(DWORD flags, LPSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                   LPDWORD returned)
{
    // A non-empty name is refused, while a null or empty name lists the printers.
    if (!needed || !returned || (name && *name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (level != 2) {
        SetLastError(ERROR_BAD_DRIVER_LEVEL);
        return FALSE;
    }
    std::vector<Listed> printers;
    // Without either flag the list stays empty, so needed is 0 and the call succeeds only when a
    // buffer is passed.
    if (flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_DEFAULT))
        printers = ListPrinters();
    // All records come first and the strings are packed after them, with three terminators each; a
    // printer "P1" on "LPT1:" with driver "D" adds 2+5+1+3 = 11 bytes to one record's size.
    size_t total = printers.size() * sizeof(PRINTER_INFO_2A);
    for (const Listed& p : printers)
        total += p.name.size() + p.port.size() + p.driver.size() + 3;
    *needed = DWORD(total);
    *returned = 0;
    // On failure *needed already holds the size to retry with, and *returned is 0.
    if (!buffer || size < total) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* records = reinterpret_cast<PRINTER_INFO_2A*>(buffer);
    char* strings = reinterpret_cast<char*>(buffer + printers.size() * sizeof(PRINTER_INFO_2A));
    auto put = [&](const std::string& s) {
        char* at = strings;
        std::memcpy(at, s.c_str(), s.size() + 1);
        strings += s.size() + 1;
        return at;
    };
    for (size_t i = 0; i < printers.size(); ++i) {
        // Zero-initialised so every field other than the three names is null or zero.
        PRINTER_INFO_2A r{};
        r.pPrinterName = put(printers[i].name);
        r.pPortName = put(printers[i].port);
        r.pDriverName = put(printers[i].driver);
        records[i] = r;
    }
    *returned = DWORD(printers.size());
    return TRUE;
}

}  // extern "C"
