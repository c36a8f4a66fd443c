// Base types, records and constants of the Windows platform, as the system's code names them.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define APIENTRY
#define CALLBACK
#define STDCALL

using BYTE = uint8_t;
using UCHAR = uint8_t;
using CHAR = char;
using WORD = uint16_t;
using USHORT = uint16_t;
using SHORT = int16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using INT = int32_t;
using BOOL = int32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using WCHAR = char16_t;
using FLONG = uint32_t;
using FLOATL = float;
using ULONG_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using DWORD_PTR = uintptr_t;
using SIZE_T = size_t;
using LPVOID = void*;
using PVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using PWSTR = WCHAR*;
using PBYTE = BYTE*;
using LPBYTE = BYTE*;
using PDWORD = DWORD*;
using LPDWORD = DWORD*;
using PULONG = ULONG*;
using PLONG = LONG*;
using LPLONG = LONG*;
using PUINT = UINT*;

using HANDLE = void*;
using PHANDLE = HANDLE*;
// Each handle type becomes a pointer to its own incomplete struct, so HWND, HKEY and the rest are
// distinct types: passing one where another is expected fails to compile. Each still compares with
// null and converts to void*, and none can be dereferenced because its struct is only declared.
#define HXT_DECLARE_HANDLE(name) \
    struct name##__;             \
    using name = name##__*
HXT_DECLARE_HANDLE(HINSTANCE);
HXT_DECLARE_HANDLE(HMODULE);
HXT_DECLARE_HANDLE(HKEY);
HXT_DECLARE_HANDLE(HWND);

#ifndef TRUE
// Defined only when no earlier header has done so. BOOL is a full int32_t, so any nonzero value
// counts as true in a condition, but only 1 compares equal to TRUE.
#define TRUE 1
#define FALSE 0
#endif

// -1 goes through intptr_t so that it fills the whole pointer width on both 32-bit and 64-bit
// builds. The result is not null, so a test against null does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

struct POINTL { LONG x; LONG y; };
struct SIZEL { LONG cx; LONG cy; };
struct RECTL { LONG left; LONG top; LONG right; LONG bottom; };
// Has the same layout as POINTL but is a separate struct, so the two do not convert into each
// other without a cast.
struct POINTFIX { LONG x; LONG y; };
using POINT = POINTL;
using RECT = RECTL;
using SIZE = SIZEL;
using PPOINTL = POINTL*;
using PRECTL = RECTL*;
// Four 32-bit LONGs with no padding give 16 bytes, so a RECTL copied byte for byte keeps its
// layout.
static_assert(sizeof(RECTL) == 16);

// Last-error codes the system sets or tests.
enum : DWORD {
    // The values are not in ascending order (145 comes before 122, and 298 after 1009), so a code
    // must be looked up by its value, never by its position in this list.
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_INVALID_DATA = 13,
    ERROR_OUTOFMEMORY = 14,
    ERROR_WRITE_FAULT = 29,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_NOT_SUPPORTED = 50,
    ERROR_FILE_EXISTS = 80,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_BAD_DRIVER_LEVEL = 119,
    ERROR_DIR_NOT_EMPTY = 145,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_INVALID_LEVEL = 124,
    ERROR_MOD_NOT_FOUND = 126,
    ERROR_PROC_NOT_FOUND = 127,
    ERROR_BUSY = 170,
    ERROR_BAD_EXE_FORMAT = 193,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_FILENAME_EXCED_RANGE = 206,
    ERROR_MORE_DATA = 234,
    ERROR_DIRECTORY = 267,
    ERROR_NO_MORE_ITEMS = 259,
    ERROR_NOT_OWNER = 288,
    ERROR_CAN_NOT_COMPLETE = 1003,
    ERROR_BADDB = 1009,
    ERROR_TOO_MANY_POSTS = 298,
    ERROR_IO_DEVICE = 1117,
    ERROR_PORT_FAILURE = 1121,
    ERROR_CLIPBOARD_NOT_OPEN = 1418,
    ERROR_TIMEOUT = 1460,
    RPC_S_SERVER_UNAVAILABLE = 1722,
    ERROR_INVALID_PRINTER_NAME = 1801,
};
