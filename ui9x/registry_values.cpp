/*
 * Reads, sizes and writes binary values under
 * HKLM\System\CurrentControlSet\Control\Print\Printers\<printer>, opening the key again for each
 * call and closing it before returning. The read queries the size first and fetches the data only
 * when the value is non-empty, fits the caller's buffer and is REG_BINARY. The write creates the
 * printer's key when it cannot be opened.
 */
#include "registry_values.h"

#include <string>

#include "win/registry.h"

namespace hxt::ui9x {

namespace {

std::string PrinterKey(const char* printer)
{
    return std::string("System\\CurrentControlSet\\Control\\Print\\Printers") + "\\" + printer;
}

}  // namespace

LSTATUS ReadPrinterBinary(const char* printer, const char* value, void* data, DWORD size, DWORD* got)
{
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyA(HKEY_LOCAL_MACHINE, PrinterKey(printer).c_str(), &key);
    if (status != ERROR_SUCCESS)
        return status;
    DWORD type = 0, needed = 0;
    status = RegQueryValueExA(key, value, nullptr, &type, nullptr, &needed);
    if (status == ERROR_SUCCESS) {
        // Example: a 20-byte value read with size 16 returns ERROR_MORE_DATA and leaves data and
        // *got untouched.
        if (needed == 0)
            status = kErrorNoData;
        else if (needed > size)
            status = ERROR_MORE_DATA;
        else if (type != REG_BINARY)
            status = ERROR_INVALID_DATA;
        else
            status = RegQueryValueExA(key, value, nullptr, &type, static_cast<LPBYTE>(data), &needed);
    }
    RegCloseKey(key);
    if (status == ERROR_SUCCESS && got)
        *got = needed;
    return status;
}

DWORD PrinterBinarySize(const char* printer, const char* value)
{
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, PrinterKey(printer).c_str(), &key) != ERROR_SUCCESS)
        return 0;
    DWORD type = 0, needed = 0;
    // Any query error, a missing value included, reports size 0, the same as an empty value.
    if (RegQueryValueExA(key, value, nullptr, &type, nullptr, &needed) != ERROR_SUCCESS)
        needed = 0;
    RegCloseKey(key);
    return needed;
}

LSTATUS WritePrinterBinary(const char* printer, const char* value, const void* data, DWORD size)
{
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyA(HKEY_LOCAL_MACHINE, PrinterKey(printer).c_str(), &key);
    if (status != ERROR_SUCCESS)
        status = RegCreateKeyA(HKEY_LOCAL_MACHINE, PrinterKey(printer).c_str(), &key);
    if (status != ERROR_SUCCESS)
        return status;
    status = RegSetValueExA(key, value, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return status;
}

}  // namespace hxt::ui9x
