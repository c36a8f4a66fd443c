// The spooler's ANSI job and printer records that port monitors read and change: a job's
// status and status text, job control (pause, resume, cancel, delete) and the printer's
// attributes (PRINTER_INFO_5) and status (PRINTER_INFO_2).
#pragma once

#include "win/kernel.h"  // SYSTEMTIME
#include "win/spool_ansi.h"

struct JOB_INFO_1A {
    DWORD JobId;
    LPSTR pPrinterName;
    LPSTR pMachineName;
    LPSTR pUserName;
    LPSTR pDocument;
    LPSTR pDatatype;
    LPSTR pStatus;
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD TotalPages;
    DWORD PagesPrinted;
    SYSTEMTIME Submitted;
};

struct PRINTER_INFO_5A {
    LPSTR pPrinterName;
    LPSTR pPortName;
    DWORD Attributes;
    DWORD DeviceNotSelectedTimeout;
    DWORD TransmissionRetryTimeout;
};

#define PRINTER_ATTRIBUTE_QUEUED 0x00000001
#define PRINTER_ATTRIBUTE_DIRECT 0x00000002
#define PRINTER_STATUS_PENDING_DELETION 0x00000004

extern "C" {

// Levels 2 and 5; two-call sizing as GetPrinterW, the texts in the ANSI code page.
BOOL GetPrinterA(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
// Level 1 of one job of the printer; two-call sizing. ERROR_INVALID_PARAMETER for a job the
// printer does not have.
BOOL GetJobA(HANDLE printer, DWORD jobId, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
// As SetJobW: level 0 with a JOB_CONTROL_ command (pause and resume set and clear
// JOB_STATUS_PAUSED, delete marks the job JOB_STATUS_DELETING, cancel takes it off the queue
// and GetJob lists it as deleted from then on); level 1: the record's pStatus becomes the
// job's status text (NULL clears it).
BOOL SetJobA(HANDLE printer, DWORD jobId, DWORD level, LPBYTE info, DWORD command);

}  // extern "C"
