// The local printers as GetPrinterW gives them, for the W and A enumerations.
#pragma once

#include <vector>

#include "win/types.h"

namespace hxt::spool {

// Each printer's GetPrinterW record at this level, in the spooler's order; printers that
// cannot be opened or read are left out.
std::vector<std::vector<BYTE>> PrinterRecords(DWORD level);

}  // namespace hxt::spool
