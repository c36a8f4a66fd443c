// System information and the session, as the set-up programs call on them: the Windows and
// system folders, the system version, ending the session, short (8.3) names, folders, plain
// file copies and file times. The sandbox's system is Windows 95 (4.0, C:\WINDOWS with its
// system folder C:\WINDOWS\SYSTEM) unless a test sets another.
#pragma once

#include "win/file.h"
#include "win/types.h"

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);
using LPOSVERSIONINFOA = OSVERSIONINFOA*;

#define EWX_LOGOFF 0
#define EWX_SHUTDOWN 1
#define EWX_REBOOT 2
#define EWX_FORCE 4
#define EWX_POWEROFF 8

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
static_assert(sizeof(FILETIME) == 8);
using LPFILETIME = FILETIME*;

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };
struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};
static_assert(sizeof(WIN32_FILE_ATTRIBUTE_DATA) == 36);

extern "C" {

// Length without the NUL, or the size needed (NUL included) when the buffer is too small.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);

// dwOSVersionInfoSize must be sizeof(OSVERSIONINFOA).
BOOL GetVersionExA(LPOSVERSIONINFOA info);
// Major version in the low byte, minor in the next; bit 31 set on Windows 95.
DWORD GetVersion();

// Asks to end the session; TRUE when the ending is under way (tests record the request).
BOOL ExitWindowsEx(UINT flags, DWORD reserved);

// The 8.3 form of an existing path, each part as the file system keeps it; length without
// the NUL, the size needed when the buffer is too small, 0 with the last error on failure.
DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size);

// An existing folder fails with ERROR_ALREADY_EXISTS.
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryA(LPCSTR path);
// A plain copy; with failIfExists an existing target fails with ERROR_FILE_EXISTS.
BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists);

BOOL GetFileAttributesExA(LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID info);
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
// -1 when the first time is earlier, 0 when equal, 1 when later.
LONG CompareFileTime(const FILETIME* first, const FILETIME* second);

}  // extern "C"
