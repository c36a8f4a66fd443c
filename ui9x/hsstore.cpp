/*
 * Checks a fetched head-shading buffer against its header marks and writes exactly 14692 bytes of
 * it to the printer's "HeadShading" registry value; a buffer that fails the check writes nothing.
 */
#include "hsstore.h"

#include <cstring>

#include "registry_values.h"

namespace hxt::ui9x {

bool IsCompleteHeadShading(const BYTE* data, size_t size)
{
    if (!data || size < kHeadShadingSize || std::memcmp(data + 56, "DOWNLOAD PROGRAM", 16) != 0)
        return false;
    const DWORD length = DWORD(data[88]) << 24 | DWORD(data[89]) << 16 | DWORD(data[90]) << 8 | data[91];
    return length == kHeadShadingSize - 36;
}

bool StoreHeadShading(const char* printer, const BYTE* data, size_t size)
{
    return IsCompleteHeadShading(data, size) &&
           WritePrinterBinary(printer, "HeadShading", data, kHeadShadingSize) == ERROR_SUCCESS;
}

}  // namespace hxt::ui9x
