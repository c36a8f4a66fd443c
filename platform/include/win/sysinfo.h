// The system's version and folders: this platform reports Windows NT 5.0, with its Windows
// folder at C:\WINDOWS and its system folder at C:\WINDOWS\SYSTEM32 (mapped into the sandbox).
#pragma once

#include "win/types.h"

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;  // sizeof the record, set by the caller
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);
using LPOSVERSIONINFOA = OSVERSIONINFOA*;

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

extern "C" {

// FALSE with ERROR_INSUFFICIENT_BUFFER when dwOSVersionInfoSize is not the record's size.
BOOL GetVersionExA(LPOSVERSIONINFOA info);
// The folder's length without its NUL; the needed size with the NUL when size is too small.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);

}  // extern "C"
