// The spooler's ANSI printer list over its UTF-16 calls.
#include "win/spool_ansi.h"

#include <cstring>
#include <string>
#include <vector>

#include "win/codepage.h"
#include "win/kernel.h"

namespace {

const char16_t kPrintersKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";

struct Listed {
    std::string name, port, driver;
};

// The printers in the spooler's order, by their level-2 record.
std::vector<Listed> ListPrinters()
{
    std::vector<Listed> out;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPrintersKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return out;
    for (DWORD i = 0;; ++i) {
        WCHAR sub[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, sub, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        std::u16string name(sub, length);
        for (char16_t& c : name)
            if (c == u',')
                c = u'\\';
        HANDLE printer = nullptr;
        if (!OpenPrinterW(name.c_str(), &printer, nullptr))
            continue;
        DWORD needed = 0;
        GetPrinterW(printer, 2, nullptr, 0, &needed);
        std::vector<BYTE> info(needed ? needed : 1);
        if (needed && GetPrinterW(printer, 2, info.data(), needed, &needed)) {
            const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
            auto text = [](LPCWSTR s) { return s ? hxt::Utf16ToCodePage(s) : std::string(); };
            out.push_back(Listed{text(p2->pPrinterName), text(p2->pPortName), text(p2->pDriverName)});
        }
        ClosePrinter(printer);
    }
    RegCloseKey(key);
    return out;
}

}  // namespace

extern "C" {

BOOL EnumPrintersA(DWORD flags, LPSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                   LPDWORD returned)
{
    if (!needed || !returned || (name && *name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (level != 2) {
        SetLastError(ERROR_BAD_DRIVER_LEVEL);
        return FALSE;
    }
    std::vector<Listed> printers;
    if (flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_DEFAULT))
        printers = ListPrinters();
    size_t total = printers.size() * sizeof(PRINTER_INFO_2A);
    for (const Listed& p : printers)
        total += p.name.size() + p.port.size() + p.driver.size() + 3;
    *needed = DWORD(total);
    *returned = 0;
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
