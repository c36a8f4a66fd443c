// kernel32 file calls: the 16-bit-compatible _l* calls, the CreateFile family and
// temporary files. ANSI paths are mapped into the sandbox.
#pragma once

#include "win/kernel.h"  // CloseHandle
#include "win/types.h"

using HFILE = int32_t;
#define HFILE_ERROR (static_cast<HFILE>(-1))

// _lopen modes.
#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_COMPAT 0x0000
#define OF_SHARE_EXCLUSIVE 0x0010
#define OF_SHARE_DENY_WRITE 0x0020
#define OF_SHARE_DENY_READ 0x0030
#define OF_SHARE_DENY_NONE 0x0040

// Seek origins.
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

// Access, sharing and attributes (the same values as the kernel's).
#define DELETE 0x00010000
#define SYNCHRONIZE 0x00100000
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

// CreateFile dispositions and flags.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004

#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define MAX_PATH 260

#define FILE_ATTRIBUTE_ARCHIVE 0x00000020

// 100-nanosecond intervals since 1601-01-01 (UTC).
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;
static_assert(sizeof(FILETIME) == 8);

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;
static_assert(sizeof(WIN32_FIND_DATAA) == 320);

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;
static_assert(sizeof(WIN32_FIND_DATAW) == 592);

enum : DWORD {
    ERROR_NO_MORE_FILES = 18,
    ERROR_HANDLE_EOF = 38,
    ERROR_DISK_FULL = 112,
    ERROR_INVALID_NAME = 123,
    ERROR_NEGATIVE_SEEK = 131,
};

// The name CopyFileA gives its copy while it writes it: the target's name and this.
constexpr char kCopyPartSuffix[] = ".copy-part";

extern "C" {

// Opens an existing file; HFILE_ERROR on failure.
HFILE _lopen(LPCSTR path, int mode);
// Creates or truncates a file for reading and writing.
HFILE _lcreat(LPCSTR path, int attributes);
// Bytes read or written; HFILE_ERROR (as UINT) on failure.
UINT _lread(HFILE file, LPVOID buffer, UINT bytes);
UINT _lwrite(HFILE file, LPCSTR buffer, UINT bytes);
// New position, HFILE_ERROR on failure.
LONG _llseek(HFILE file, LONG offset, int origin);
// 0 on success, HFILE_ERROR for a bad handle.
HFILE _lclose(HFILE file);

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, void* security, DWORD disposition, DWORD flags,
                   HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD read, void* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD written, void* overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL DeleteFileA(LPCSTR path);
// Renames a file within the sandbox; an existing target is replaced only with
// MOVEFILE_REPLACE_EXISTING. MOVEFILE_DELAY_UNTIL_REBOOT records the move (a NULL target:
// the deletion) for the next start of the system instead, in the order given.
BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags);
DWORD GetFileAttributesA(LPCSTR path);

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags);
BOOL MoveFileA(LPCSTR existing, LPCSTR target);
BOOL MoveFileW(LPCWSTR existing, LPCWSTR target);
// Copies a file with its last-write time; the copy is written beside the target, as the
// target's name followed by kCopyPartSuffix, and renamed into place. failIfExists: an existing
// target fails with ERROR_FILE_EXISTS.
BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists);
BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists);
DWORD GetFileAttributesW(LPCWSTR path);

// Entries of a folder whose names match the last part of the pattern (* and ?, case-insensitive).
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE find);

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);
// -1, 0 or 1 as a is earlier than, equal to or later than b.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

// Sizes of the drive that holds root ("C:\\"); NULL for the current drive (C:).
BOOL GetDiskFreeSpaceExA(LPCSTR root, ULONGLONG* freeToCaller, ULONGLONG* total, ULONGLONG* totalFree);
BOOL GetDiskFreeSpaceExW(LPCWSTR root, ULONGLONG* freeToCaller, ULONGLONG* total, ULONGLONG* totalFree);
BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                       LPDWORD totalClusters);

DWORD GetTempPathW(DWORD size, LPWSTR buffer);
UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR name);

// "C:\WINDOWS\TEMP\" (created when missing); length without the zero, or the size needed.
DWORD GetTempPathA(DWORD size, LPSTR buffer);
// folder\ + up to 3 prefix characters + hexadecimal number + ".TMP". With unique 0 a free
// number is chosen and the file created empty; returns the number, 0 on failure.
UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR name);

}  // extern "C"
