// The head-shading record kept in the printer's registry value "HeadShading", and the FTP
// settings of this module.
#pragma once

#include <cstddef>

#include "common/headshading.h"
#include "win/types.h"

namespace hxt::ui9x {

// Brings a reply into the stored layout (common/headshading.h) and writes its 14692 bytes;
// false, with nothing written, for a reply that is not a complete record.
bool StoreHeadShading(const char* printer, const BYTE* reply, size_t size, bool keepRows);

// The FTP login and time-out from the printer's key ("HeadShadingFtpUser",
// "HeadShadingFtpPassword", "HeadShadingFtpTimeout"), the shared defaults where unset.
HeadShadingFtpSettings FtpSettings(const char* printer);

}  // namespace hxt::ui9x
