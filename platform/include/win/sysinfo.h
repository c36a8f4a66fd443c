// The system's version, this computer's name and the user's name; the session, short names,
// folders and file attributes the set-up programs call on.
#pragma once

#include <cstddef>

#include "win/file.h"
#include "win/folders.h"
#include "win/types.h"

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

#define MAX_COMPUTERNAME_LENGTH 15
#define UNLEN 256

enum : DWORD {
    ERROR_BUFFER_OVERFLOW = 111,
};

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;
static_assert(sizeof(OSVERSIONINFOA) == 148);

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;
static_assert(sizeof(OSVERSIONINFOW) == 276);

extern "C" {

// dwOSVersionInfoSize must hold the record's size; otherwise ERROR_INSUFFICIENT_BUFFER.
BOOL GetVersionExA(LPOSVERSIONINFOA info);
BOOL GetVersionExW(LPOSVERSIONINFOW info);

// *size: characters of the buffer; on success the name's length, on ERROR_BUFFER_OVERFLOW
// the characters needed with the NUL.
BOOL GetComputerNameA(LPSTR buffer, LPDWORD size);
BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);
// *size: characters of the buffer; on success and on ERROR_INSUFFICIENT_BUFFER the
// characters of the name with its NUL.
BOOL GetUserNameA(LPSTR buffer, LPDWORD size);
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);

}  // extern "C"

#define EWX_LOGOFF 0
#define EWX_SHUTDOWN 1
#define EWX_REBOOT 2
#define EWX_FORCE 4
#define EWX_POWEROFF 8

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

// Major version in the low byte, minor in the next; bit 31 set on Windows 95 and 98.
DWORD GetVersion();

// Asks to end the session; TRUE when the ending is under way (tests record the request). On
// Windows NT a shut-down or restart needs the shutdown privilege enabled
// (ERROR_PRIVILEGE_NOT_HELD).
BOOL ExitWindowsEx(UINT flags, DWORD reserved);

// The process's current folder ("C:\" at start), without a trailing "\" except at a root;
// the length, or the size needed with the NUL.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);

// The 8.3 form of an existing path, each part as the file system keeps it; length without
// the NUL, the size needed when the buffer is too small, 0 with the last error on failure.
DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size);

// An existing folder fails with ERROR_ALREADY_EXISTS.
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryA(LPCSTR path);

BOOL GetFileAttributesExA(LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID info);
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);

}  // extern "C"
