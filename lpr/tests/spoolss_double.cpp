// A stand-in for the spooler library that the Add dialog's port check loads by name: it
// depends on the platform library, so its EnumPortsA is the platform spooler's.
#include "win/kernel.h"

extern "C" DWORD lprtest_spoolss_last_error() { return GetLastError(); }
