// The print-monitor interface: the 13-slot MONITOR table a port or language monitor fills in
// InitializeMonitorEx, the records its calls take, and the spooler's calls that manage
// monitors and ports. A language monitor is stacked over the port monitor of a port: the
// spooler opens the port through the language monitor's pfnOpenPortEx and hands it the
// port monitor's table.
#pragma once

#include <cstddef>

#include "win/types.h"

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};
using LPCOMMTIMEOUTS = COMMTIMEOUTS*;
static_assert(sizeof(COMMTIMEOUTS) == 20);

struct DOC_INFO_1A {
    LPSTR pDocName;
    LPSTR pOutputFile;
    LPSTR pDatatype;
};

struct DOC_INFO_2A {
    LPSTR pDocName;
    LPSTR pOutputFile;
    LPSTR pDatatype;
    DWORD dwMode;
    DWORD JobId;
};

struct DOC_INFO_2W {
    LPWSTR pDocName;
    LPWSTR pOutputFile;
    LPWSTR pDatatype;
    DWORD dwMode;
    DWORD JobId;
};

// DOC_INFO_2 dwMode: a direct channel to the port, and a spooled job.
#define DI_CHANNEL 1
#define DI_CHANNEL_WRITE 2

struct MONITOR;
using LPMONITOR = MONITOR*;

// Every slot returns TRUE, or FALSE with the thread's last error set; a NULL slot is a call
// the monitor does not offer.
// A pfnEndDocPort that fails with ERROR_TIMEOUT sent the job whole and heard nothing of its
// fate: the spooler does not send that job again by itself (it could print twice); it waits
// at its error for the user's restart. After any other failure the job is sent again whole.
struct MONITOR {
    BOOL (*pfnEnumPorts)(LPSTR name, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed, LPDWORD returned);
    BOOL (*pfnOpenPort)(LPSTR name, PHANDLE port);
    BOOL (*pfnOpenPortEx)(LPSTR portName, LPSTR printerName, PHANDLE port, LPMONITOR lower);
    BOOL (*pfnStartDocPort)(HANDLE port, LPSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo);
    BOOL (*pfnWritePort)(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD written);
    BOOL (*pfnReadPort)(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD read);
    BOOL (*pfnEndDocPort)(HANDLE port);
    BOOL (*pfnClosePort)(HANDLE port);
    BOOL (*pfnAddPort)(LPSTR name, HWND window, LPSTR monitorName);
    BOOL (*pfnConfigurePort)(LPSTR name, HWND window, LPSTR portName);
    BOOL (*pfnDeletePort)(LPSTR name, HWND window, LPSTR portName);
    BOOL (*pfnGetPrinterDataFromPort)(HANDLE port, DWORD controlId, LPSTR valueName, LPSTR inBuffer, DWORD inSize,
                                      LPSTR outBuffer, DWORD outSize, LPDWORD returned);
    BOOL (*pfnSetPortTimeOuts)(HANDLE port, LPCOMMTIMEOUTS timeouts, DWORD reserved);
};
static_assert(sizeof(MONITOR) == 13 * sizeof(void*));
static_assert(offsetof(MONITOR, pfnGetPrinterDataFromPort) == 11 * sizeof(void*));

// The table with its size, as a monitor hands it back where a size is asked for.
struct MONITOREX {
    DWORD dwMonitorSize;
    MONITOR Monitor;
};

// A monitor's entry (export "InitializeMonitorEx", ordinal 1): registryRoot is the monitor's
// key below HKEY_LOCAL_MACHINE; fills the table.
using PFN_INITIALIZEMONITOREX = BOOL (*)(LPSTR registryRoot, LPMONITOR monitor);

struct MONITOR_INFO_1A {
    LPSTR pName;
};
struct MONITOR_INFO_2A {
    LPSTR pName;
    LPSTR pEnvironment;
    LPSTR pDLLName;
};
struct PORT_INFO_1A {
    LPSTR pName;
};
struct PORT_INFO_2A {
    LPSTR pPortName;
    LPSTR pMonitorName;
    LPSTR pDescription;
    DWORD fPortType;
    DWORD Reserved;
};

#define PORT_TYPE_WRITE 0x0001
#define PORT_TYPE_READ 0x0002
#define PORT_TYPE_REDIRECTED 0x0004
#define PORT_TYPE_NET_ATTACHED 0x0008

enum : DWORD {
    ERROR_BAD_UNIT = 20,
    ERROR_UNKNOWN_PORT = 1796,
    ERROR_UNKNOWN_PRINT_MONITOR = 3000,
    ERROR_PRINT_MONITOR_ALREADY_INSTALLED = 3006,
    ERROR_PRINT_MONITOR_IN_USE = 3008,
};

// ERROR_COUNTER_TIMEOUT shares its number with ERROR_PORT_FAILURE (1121).
#define ERROR_COUNTER_TIMEOUT ERROR_PORT_FAILURE

extern "C" {

// Level 2: installs a monitor (its name and the module that holds it) under
// HKLM\System\CurrentControlSet\Control\Print\Monitors\<name>.
BOOL AddMonitorA(LPSTR server, DWORD level, LPBYTE info);
// Levels 1 and 2, with two-call sizing; the strings follow the records in the buffer.
BOOL EnumMonitorsA(LPSTR server, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned);
// Fails with ERROR_PRINT_MONITOR_IN_USE while a port of the monitor is open.
BOOL DeleteMonitorA(LPSTR server, LPSTR environment, LPSTR monitorName);
// The ports of every installed monitor; level 2 adds the monitor and the port type.
BOOL EnumPortsA(LPSTR server, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned);

}  // extern "C"
