// The head-shading record kept in the printer's registry value "HeadShading".
#pragma once

#include <cstddef>

#include "win/types.h"

namespace hxt::ui9x {

constexpr DWORD kHeadShadingSize = 14692;

// True when the bytes hold a complete record: at least 14692 bytes, "DOWNLOAD PROGRAM" at
// byte 56 and the block length 14656 (big-endian) at bytes 88..91.
bool IsCompleteHeadShading(const BYTE* data, size_t size);
// Writes the first 14692 bytes of a complete record; false (nothing written) otherwise.
bool StoreHeadShading(const char* printer, const BYTE* data, size_t size);

}  // namespace hxt::ui9x
