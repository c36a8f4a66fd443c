// The spooler (winspool): printers with their driver, port, device mode and printer data;
// jobs whose bytes are kept. Printers live in the registry under
// HKLM\SYSTEM\CurrentControlSet\Control\Print\Printers\<name>, so every program of one
// sandbox sees the same printers.
#pragma once

#include <cstddef>

#include "win/registry.h"  // value types of printer data
#include "win/types.h"

// ---------------------------------------------------------------------------------------
// Device mode (the standard 220-byte part; drivers append their private part behind it)

#define CCHDEVICENAME 32
#define CCHFORMNAME 32

struct DEVMODEW {
    WCHAR dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    SHORT dmOrientation;
    SHORT dmPaperSize;
    SHORT dmPaperLength;
    SHORT dmPaperWidth;
    SHORT dmScale;
    SHORT dmCopies;
    SHORT dmDefaultSource;
    SHORT dmPrintQuality;
    SHORT dmColor;
    SHORT dmDuplex;
    SHORT dmYResolution;
    SHORT dmTTOption;
    SHORT dmCollate;
    WCHAR dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFlags;
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
};
using PDEVMODEW = DEVMODEW*;
using LPDEVMODEW = DEVMODEW*;
static_assert(sizeof(DEVMODEW) == 220);
static_assert(offsetof(DEVMODEW, dmSpecVersion) == 64);
static_assert(offsetof(DEVMODEW, dmFields) == 72);
static_assert(offsetof(DEVMODEW, dmCollate) == 100);
static_assert(offsetof(DEVMODEW, dmFormName) == 102);
static_assert(offsetof(DEVMODEW, dmDisplayFrequency) == 184);  // end of the 188-byte record
static_assert(offsetof(DEVMODEW, dmPanningWidth) == 212);      // end of the 212-byte record

#define DM_SPECVERSION 0x0401

#define DM_ORIENTATION 0x00000001
#define DM_PAPERSIZE 0x00000002
#define DM_PAPERLENGTH 0x00000004
#define DM_PAPERWIDTH 0x00000008
#define DM_SCALE 0x00000010
#define DM_COPIES 0x00000100
#define DM_DEFAULTSOURCE 0x00000200
#define DM_PRINTQUALITY 0x00000400
#define DM_COLOR 0x00000800
#define DM_DUPLEX 0x00001000
#define DM_YRESOLUTION 0x00002000
#define DM_TTOPTION 0x00004000
#define DM_COLLATE 0x00008000
#define DM_FORMNAME 0x00010000

#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2
#define DMCOLOR_MONOCHROME 1
#define DMCOLOR_COLOR 2
#define DMPAPER_A4 9

// ---------------------------------------------------------------------------------------
// Printers

struct PRINTER_DEFAULTSW {
    LPWSTR pDatatype;
    DEVMODEW* pDevMode;
    DWORD DesiredAccess;
};

struct PRINTER_INFO_1W {
    DWORD Flags;
    LPWSTR pDescription;
    LPWSTR pName;
    LPWSTR pComment;
};

struct PRINTER_INFO_2W {
    LPWSTR pServerName;
    LPWSTR pPrinterName;
    LPWSTR pShareName;
    LPWSTR pPortName;
    LPWSTR pDriverName;
    LPWSTR pComment;
    LPWSTR pLocation;
    DEVMODEW* pDevMode;  // the printer's default device mode, or NULL
    LPWSTR pSepFile;
    LPWSTR pPrintProcessor;
    LPWSTR pDatatype;
    LPWSTR pParameters;
    void* pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
};
using PPRINTER_INFO_2W = PRINTER_INFO_2W*;

struct JOB_INFO_1W {
    DWORD JobId;
    LPWSTR pPrinterName;
    LPWSTR pMachineName;
    LPWSTR pUserName;
    LPWSTR pDocument;
    LPWSTR pDatatype;
    LPWSTR pStatus;
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD TotalPages;
    DWORD PagesPrinted;
    WORD Submitted[8];  // SYSTEMTIME
};

#define JOB_STATUS_PAUSED 0x00000001
#define JOB_STATUS_ERROR 0x00000002
#define JOB_STATUS_DELETING 0x00000004
#define JOB_STATUS_SPOOLING 0x00000008
#define JOB_STATUS_PRINTED 0x00000080
#define JOB_STATUS_DELETED 0x00000100

struct DOC_INFO_1W {
    LPWSTR pDocName;
    LPWSTR pOutputFile;
    LPWSTR pDatatype;
};

struct PRINTER_DEFAULTSA {
    LPSTR pDatatype;
    void* pDevMode;
    DWORD DesiredAccess;
};

#define PRINTER_CONTROL_SET_STATUS 4

// SetJob commands.
#define JOB_CONTROL_PAUSE 1
#define JOB_CONTROL_RESUME 2
#define JOB_CONTROL_CANCEL 3
#define JOB_CONTROL_RESTART 4
#define JOB_CONTROL_DELETE 5

#define PRINTER_ENUM_DEFAULT 0x00000001
#define PRINTER_ENUM_LOCAL 0x00000002
#define PRINTER_ENUM_CONNECTIONS 0x00000004

enum : DWORD {
    ERROR_PRINTER_ALREADY_EXISTS = 1802,
    ERROR_UNKNOWN_PRINTER_DRIVER = 1797,
};

// PRINTER_INFO_2 Status bits.
#define PRINTER_STATUS_PAUSED 0x00000001
#define PRINTER_STATUS_ERROR 0x00000002
#define PRINTER_STATUS_PAPER_JAM 0x00000008
#define PRINTER_STATUS_PAPER_OUT 0x00000010
#define PRINTER_STATUS_PAPER_PROBLEM 0x00000040
#define PRINTER_STATUS_OFFLINE 0x00000080
#define PRINTER_STATUS_PRINTING 0x00000400
#define PRINTER_STATUS_OUTPUT_BIN_FULL 0x00000800
#define PRINTER_STATUS_WARMING_UP 0x00010000
#define PRINTER_STATUS_TONER_LOW 0x00020000
#define PRINTER_STATUS_NO_TONER 0x00040000
#define PRINTER_STATUS_USER_INTERVENTION 0x00100000
#define PRINTER_STATUS_OUT_OF_MEMORY 0x00200000
#define PRINTER_STATUS_DOOR_OPEN 0x00400000
#define PRINTER_STATUS_POWER_SAVE 0x01000000

#define GENERIC_WRITE_ACCESS 0x40000000u
#define GENERIC_ALL_ACCESS 0x10000000u
#define PRINTER_ACCESS_ADMINISTER 0x00000004
#define PRINTER_ACCESS_USE 0x00000008
#define PRINTER_ALL_ACCESS 0x000F000C

extern "C" {

// "<printer>,Job <id>" opens a job handle: ReadPrinter then reads the job's spooled bytes.
BOOL OpenPrinterW(LPCWSTR printerName, HANDLE* printer, PRINTER_DEFAULTSW* defaults);
// Level 2: a new printer (its name, port, driver and default device mode); the printer opened
// with PRINTER_ALL_ACCESS, NULL when it exists already (ERROR_PRINTER_ALREADY_EXISTS).
HANDLE AddPrinterW(LPWSTR server, DWORD level, LPBYTE info);
// Level 1: the printer's jobs from firstJob on (0 the oldest), at most count; two-call sizing.
BOOL EnumJobsW(HANDLE printer, DWORD firstJob, DWORD count, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
               LPDWORD returned);
// Level 1 of one job of the printer; two-call sizing. ERROR_INVALID_PARAMETER for a job the
// printer does not hold.
BOOL GetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
// Level 0: a command (JOB_CONTROL_*): pause, resume, restart; delete marks the job
// JOB_STATUS_DELETING, and takes a job that no program writes off the queue at once; cancel
// takes it off the queue (EnumJobs no longer lists it, GetJob shows it as JOB_STATUS_DELETED
// and SetJob refuses it) and frees its data. Level 1: a JOB_INFO_1W whose pStatus
// becomes the job's status text (NULL clears it) and whose pDocument, when given, its
// document name. Needs PRINTER_ACCESS_USE.
BOOL SetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE info, DWORD command);
// Levels 1 and 2 of the local printers (PRINTER_ENUM_LOCAL or PRINTER_ENUM_DEFAULT; the
// connections are among them), records then their strings in one buffer; two-call sizing
// with ERROR_INSUFFICIENT_BUFFER.
BOOL EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                   LPDWORD returned);
// The access asked in defaults (PRINTER_ACCESS_USE when none) decides what the handle may
// do: jobs need PRINTER_ACCESS_USE, a status set PRINTER_ACCESS_ADMINISTER; otherwise
// ERROR_ACCESS_DENIED.
BOOL OpenPrinterA(LPCSTR printerName, HANDLE* printer, PRINTER_DEFAULTSA* defaults);
BOOL ClosePrinter(HANDLE printer);
// Levels 1 and 2. Two-call sizing: a buffer smaller than *needed fails with
// ERROR_INSUFFICIENT_BUFFER; the strings and the device mode follow the record in the buffer.
BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
// Level 2: replaces the printer's default device mode (pDevMode, when not NULL). Level 0 with
// PRINTER_CONTROL_SET_STATUS: the status bits, passed in place of info, become the printer's
// Status (PRINTER_INFO_2).
BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE info, DWORD command);
BOOL SetPrinterA(HANDLE printer, DWORD level, LPBYTE info, DWORD command);

// Printer data: returns ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, or ERROR_MORE_DATA with *needed set.
DWORD GetPrinterDataW(HANDLE printer, LPCWSTR valueName, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed);
DWORD SetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD type, const BYTE* data, DWORD size);
DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR valueName);

// Jobs: the bytes written between StartDocPrinter and EndDocPrinter are kept as one job.
// On a port of a monitor the job passes through the monitor (and the printer's language
// monitor, when it has one): StartDocPort, WritePort, ReadPort (ReadPrinter), EndDocPort.
// Levels 1 (DOC_INFO_1) and 2 (DOC_INFO_2, win/monitor.h); the job id, 0 on failure.
DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo);
DWORD StartDocPrinterA(HANDLE printer, DWORD level, LPBYTE docInfo);
// A job handle's spooled bytes, or the printer's answer during a job on a monitor's port;
// ERROR_NOT_SUPPORTED otherwise.
BOOL ReadPrinter(HANDLE printer, LPVOID buffer, DWORD size, LPDWORD read);
BOOL StartPagePrinter(HANDLE printer);
BOOL EndPagePrinter(HANDLE printer);
BOOL WritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written);
BOOL EndDocPrinter(HANDLE printer);
BOOL AbortPrinter(HANDLE printer);

}  // extern "C"

// ---------------------------------------------------------------------------------------
// Printer drivers

struct DRIVER_INFO_2W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
};

struct DRIVER_INFO_3W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
    LPWSTR pHelpFile;  // NULL when the driver has none
    LPWSTR pDependentFiles;
    LPWSTR pMonitorName;
    LPWSTR pDefaultDataType;
};

extern "C" {

// Level 3: installs (or replaces) a driver of the environment; pName and pDriverPath needed.
// Its pMonitorName is the language monitor every printer of the driver prints through.
BOOL AddPrinterDriverW(LPWSTR server, DWORD level, LPBYTE info);
// Levels 2 and 3 of the printer's driver: the installed driver of its name, or the name
// alone when none is installed (the help file then from the printer's "Help File" value).
// Two-call sizing as GetPrinterW.
BOOL GetPrinterDriverW(HANDLE printer, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
// Level 1: the local printer-driver folder, "C:\WINDOWS\SYSTEM32\SPOOL\DRIVERS\W32X86",
// which exists in the sandbox once asked for.
BOOL GetPrinterDriverDirectoryW(LPWSTR server, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD size,
                                LPDWORD needed);

}  // extern "C"
