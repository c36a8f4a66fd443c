// The Windows folder and the system folder: C:\WINDOWS and C:\WINDOWS\SYSTEM32 (mapped
// into the sandbox).
#pragma once

#include "win/types.h"

extern "C" {

// The folder's length without its NUL; the needed size with the NUL when size is too small.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);

}  // extern "C"
