// The spooler's own library (spoolss.dll), loaded by name by drivers that run on a spooler
// thread: stepping out of the client's identity and back into it.
#pragma once

#include "win/types.h"

extern "C" {

// The calling thread stops impersonating its client and runs as the spooler itself; the
// client's token, for ImpersonatePrinterClient, or NULL with the last error set.
HANDLE RevertToPrinterSelf();
// The calling thread takes the client's identity of the token again; the token is closed
// either way. FALSE with the last error set when it cannot.
BOOL ImpersonatePrinterClient(HANDLE token);

}  // extern "C"

using PFN_RevertToPrinterSelf = HANDLE (*)();
using PFN_ImpersonatePrinterClient = BOOL (*)(HANDLE token);
