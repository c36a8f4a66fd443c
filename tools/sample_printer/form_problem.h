// Why the driver refused the stored form a device mode prints with, in words a user reads.
#pragma once

#include <string>

#include "common/devmode.h"

// Empty when the device mode prints with no form or the form would be taken; else what is
// wrong with it: its name, its file missing or unreadable, or the settings it was made for
// that differ from the job's (the form's value and the job's).
std::string FormProblem(const char16_t* printerName, const DRIVERDEVMODE& dm);
