// Binary values under a printer's key of HKLM\System\CurrentControlSet\Control\Print\Printers.
#pragma once

#include "win/registry.h"

namespace hxt::ui9x {

constexpr LSTATUS kErrorNoData = 232;  // ERROR_NO_DATA

// Reads a REG_BINARY value of at most `size` bytes: 0 and *got on success; the key's open
// error, kErrorNoData for an empty value, ERROR_MORE_DATA for one larger than the buffer,
// ERROR_INVALID_DATA for another type.
LSTATUS ReadPrinterBinary(const char* printer, const char* value, void* data, DWORD size, DWORD* got);
// The size in bytes of a value, 0 when it cannot be read.
DWORD PrinterBinarySize(const char* printer, const char* value);
// Writes a REG_BINARY value, creating the printer's key when it does not exist.
LSTATUS WritePrinterBinary(const char* printer, const char* value, const void* data, DWORD size);

}  // namespace hxt::ui9x
