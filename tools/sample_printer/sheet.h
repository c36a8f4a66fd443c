// The document sheet of the printer interface (hxtui) over the sample printer's device mode.
#pragma once

#include <string>

#include "common/devmode.h"
#include "win/types.h"

// Opens the sheet with dm as its input; on OK dm takes the returned device mode. With a
// picture folder every page is saved there as a PNG and OK is pressed; otherwise the sheet
// is shown on the display for the user. 0: OK; 4: cancelled; 1: failure (message on stderr).
int EditWithSheet(HANDLE printer, const std::u16string& printerName, DRIVERDEVMODE* dm, const std::string& pictures);
