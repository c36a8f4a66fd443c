// The spooler's ANSI printer list: names and ports in the ANSI code page. The ANSI open and
// document calls are in spool.h, their document records in monitor.h.
#pragma once

#include "win/monitor.h"  // DOC_INFO_1A
#include "win/spool.h"

struct PRINTER_INFO_2A {
    LPSTR pServerName;
    LPSTR pPrinterName;
    LPSTR pShareName;
    LPSTR pPortName;
    LPSTR pDriverName;
    LPSTR pComment;
    LPSTR pLocation;
    void* pDevMode;
    LPSTR pSepFile;
    LPSTR pPrintProcessor;
    LPSTR pDatatype;
    LPSTR pParameters;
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
using PPRINTER_INFO_2A = PRINTER_INFO_2A*;

#define PRINTER_ENUM_DEFAULT 0x00000001
#define PRINTER_ENUM_LOCAL 0x00000002
#define PRINTER_ENUM_CONNECTIONS 0x00000004

extern "C" {

// Level 2 of the local printers, in the spooler's order: records, then their texts, in one
// buffer; FALSE with ERROR_INSUFFICIENT_BUFFER and *needed when it is too small.
BOOL EnumPrintersA(DWORD flags, LPSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                   LPDWORD returned);

}  // extern "C"
