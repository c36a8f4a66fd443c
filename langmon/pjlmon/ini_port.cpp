// The port object: opens, jobs, writes, reads and closes passed to the port monitor below.
#include "ini_port.h"

#include <cstring>

#include "win/spool.h"

namespace {

// OpenPrinterForPort makes one attempt and then up to this many more, each after kOpenPrinterPause
// ms, so a printer that never opens holds the caller, and the monitor lock, for 3 × 2000 = 6000
// ms.
constexpr int kOpenPrinterRetries = 3;
constexpr DWORD kOpenPrinterPause = 2000;

}  // namespace

// The section is made on the first call and kept for the life of the process; the static's
// initialiser runs once even when threads make that first call together, so every port gets the
// same lock.
CRITICAL_SECTION& MonitorLock()
{
    static CRITICAL_SECTION* lock = [] {
        auto* cs = new CRITICAL_SECTION;
        InitializeCriticalSection(cs);
        return cs;
    }();
    return *lock;
}

CIniPort::CIniPort(const char* portName, const MONITOR* lower, const char* registryRoot)
    : m_portName(portName ? portName : ""), m_registryRoot(registryRoot ? registryRoot : "")
{
    // Both are manual-reset and start unsignalled: m_hTerminate asks the reader thread to stop,
    // and m_hWakeUp cuts its poll wait short.
    m_hTerminate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_hWakeUp = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Auto-reset and signalled, it is a gate held by one job at a time: a real job from StartPort
    // to EndPort, or the reader's dummy job.
    m_hDummyJob = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    // Manual-reset and signalled while no direct read is pending; ReadPort resets it and EndPort
    // sets it again.
    m_hDirectRead = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    // Auto-reset and signalled, it is held across each lower write and each status read so that
    // they never overlap.
    m_hRWEvent = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    m_created = m_hTerminate && m_hWakeUp && m_hDummyJob && m_hDirectRead && m_hRWEvent;
    if (m_created)
        InitialPort();
    if (lower)
        m_lower = *lower;
}

CIniPort::~CIniPort()
{
    // The reader thread is stopped before the lower port is closed, since it reads through that
    // port.
    if (Has(PP_THREADRUN))
        CloseThread();
    Clear(PP_LSTARTDOC);
    if (Has(PP_LOWEROPEN) && m_lower.pfnClosePort) {
        m_lower.pfnClosePort(m_lowerPort);
        Clear(PP_LOWEROPEN);
    }
    ReleasePrinter();
    for (HANDLE h : {m_hTerminate, m_hWakeUp, m_hDummyJob, m_hDirectRead, m_hRWEvent, m_thread})
        if (h)
            CloseHandle(h);
}

void CIniPort::InitialPort()
{
    // m_status is zeroed first, so ReleasePrinter here closes the handle without sending a status;
    // PP_PORTOPEN, PP_STARTDOC, PP_LOWEROPEN, PP_LSTARTDOC and PP_IS_PJL are outside the mask.
    m_status = 0;
    Clear((1u << 2) | PP_OFFLINE | (1u << 8) | PP_SENDUSTATUS | (1u << 10) | PP_THREADRUN);
    ReleasePrinter();
    ResetEvent(m_hTerminate);
    ResetEvent(m_hWakeUp);
    // Signalled so that ReadCommand is not skipped as if a direct read were pending.
    SetEvent(m_hDirectRead);
    m_directReading = 0;
    m_writeInProgress = 0;
}

// A second open fails with ERROR_BUSY and changes nothing; the lower port is opened under the
// port's own name, and the printer name is only recorded.
BOOL CIniPort::OpenPort(const char* printerName)
{
    if (Has(PP_PORTOPEN)) {
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    m_printerName = printerName ? printerName : "";
    m_hasPrinterName = printerName != nullptr;
    Set(PP_PORTOPEN);
    std::string name = m_portName;
    if (!m_lower.pfnOpenPort || !m_lower.pfnOpenPort(name.data(), &m_lowerPort)) {
        // A failed open leaves the port closed, so that a later open can try again.
        DWORD e = m_lower.pfnOpenPort ? GetLastError() : DWORD(ERROR_INVALID_PARAMETER);
        Clear(PP_PORTOPEN | PP_LOWEROPEN);
        SetLastError(e);
        return FALSE;
    }
    Set(PP_LOWEROPEN);
    return TRUE;
}

bool CIniPort::ClosePort()
{
    if (Has(PP_THREADRUN) && !CloseThread())
        return false;  // the reader thread closes the lower port and frees the object
    Clear(PP_LSTARTDOC);
    if (Has(PP_LOWEROPEN)) {
        if (m_lower.pfnClosePort)
            m_lower.pfnClosePort(m_lowerPort);
        Clear(PP_LOWEROPEN);
    }
    ReleasePrinter();
    // Resets status, events and job flags; PP_PORTOPEN is cleared last so that a new OpenPort can
    // succeed.
    InitialPort();
    Clear(PP_PORTOPEN);
    return true;
}

BOOL CIniPort::StartPort(LPSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo)
{
    if (Has(PP_STARTDOC)) {
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    // Taking the auto-reset gate lets a running dummy job end first; every failure below sets it
    // again, and on success EndPort does.
    WaitForSingleObject(m_hDummyJob, INFINITE);
    if (!OpenPrinterForPort(printerName)) {
        SetEvent(m_hDummyJob);
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    // This is decided once per open, because only ClosePort clears PP_LSTARTDOC; the port counts
    // as PJL when the lower monitor offers GetPrinterDataFromPort.
    if (!Has(PP_LSTARTDOC)) {
        Set(PP_LSTARTDOC);
        if (m_lower.pfnGetPrinterDataFromPort)
            Set(PP_IS_PJL);
        else
            Clear(PP_IS_PJL);
    }
    ResetEvent(m_hTerminate);
    // A level-1 call or a null document info counts as DI_CHANNEL; any level-2 mode other than
    // DI_CHANNEL or DI_CHANNEL_WRITE fails with ERROR_BAD_UNIT.
    DWORD mode = level == 2 && docInfo ? reinterpret_cast<DOC_INFO_2A*>(docInfo)->dwMode : DI_CHANNEL;
    if (level == 1 || mode == DI_CHANNEL || mode == DI_CHANNEL_WRITE) {
        // The job's first WritePort then sends the USTATUS set-up before its data.
        if (Has(PP_IS_PJL))
            Set(PP_SENDUSTATUS);
    } else {
        SetEvent(m_hDummyJob);
        SetLastError(ERROR_BAD_UNIT);
        return FALSE;
    }
    if (!m_lower.pfnStartDocPort || !m_lower.pfnStartDocPort(m_lowerPort, printerName, jobId, level, docInfo)) {
        SetLastError(ERROR_COUNTER_TIMEOUT);
        SetEvent(m_hDummyJob);
        return FALSE;
    }
    Set(PP_STARTDOC);
    return TRUE;
}

// A matching name reuses the open handle; otherwise the old handle is released and the new one is
// opened under the monitor lock, which stays held through the retries.
BOOL CIniPort::OpenPrinterForPort(const char* printerName)
{
    std::string name = printerName ? printerName : "";
    if (m_printer && m_hasPrinterName && name == m_printerName)
        return TRUE;
    EnterCriticalSection(&MonitorLock());
    ReleasePrinter();
    m_printerName = name;
    m_hasPrinterName = true;
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    bool opened = OpenPrinterA(name.c_str(), &printer, &defaults);
    for (int retry = 0; !opened && retry < kOpenPrinterRetries; ++retry) {
        Sleep(kOpenPrinterPause);
        opened = OpenPrinterA(name.c_str(), &printer, &defaults);
    }
    m_printer = opened ? printer : nullptr;
    LeaveCriticalSection(&MonitorLock());
    if (!opened) {
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    return TRUE;
}

// A non-zero status is reset in the spooler while the handle is still open; if ClosePrinter fails,
// the handle is kept.
void CIniPort::ReleasePrinter()
{
    if (m_status != 0)
        SetPrinterStatus(0);
    if (m_printer && ClosePrinter(m_printer))
        m_printer = nullptr;
}

void CIniPort::SetPrinterStatus(DWORD status)
{
    // At level 0 with PRINTER_CONTROL_SET_STATUS, SetPrinter takes the status word itself in the
    // pointer argument.
    if (m_printer)
        SetPrinterA(m_printer, 0, reinterpret_cast<LPBYTE>(uintptr_t(status)), PRINTER_CONTROL_SET_STATUS);
}

BOOL CIniPort::LowerWrite(LPBYTE buffer, DWORD count, LPDWORD written)
{
    // Holding m_hRWEvent keeps a status read out of this write, and m_writeInProgress makes a
    // concurrent ReadPort return at once.
    WaitForSingleObject(m_hRWEvent, INFINITE);
    m_writeInProgress = 1;
    SetLastError(ERROR_SUCCESS);
    BOOL ok = m_lower.pfnWritePort ? m_lower.pfnWritePort(m_lowerPort, buffer, count, written) : FALSE;
    m_writeInProgress = 0;
    SetEvent(m_hRWEvent);
    return ok;
}

BOOL CIniPort::WritePort(LPBYTE buffer, DWORD count, LPDWORD written)
{
    if (!Has(PP_LSTARTDOC))
        return FALSE;
    if (written)
        *written = 0;
    // When the set-up fails and no reader thread runs, the job goes on as if it had been sent: the
    // flag is cleared and the data is written.
    if (Has(PP_SENDUSTATUS)) {
        if (!WriteUstatusCommand() && Has(PP_THREADRUN)) {
            // WriteCommand gave m_hRWEvent back already; only the reader thread is woken.
            SetEvent(m_hWakeUp);
            return FALSE;
        }
        Clear(PP_SENDUSTATUS);
        m_status |= PRINTER_STATUS_PRINTING;
        SetPrinterStatus(m_status);
    }
    DWORD done = 0;
    if (!LowerWrite(buffer, count, &done)) {
        if (written)
            *written = done;
        SetLastError(ERROR_COUNTER_TIMEOUT);
        if (Has(PP_THREADRUN))
            SetEvent(m_hWakeUp);
        return FALSE;
    }
    if (written)
        *written = done;
    // A successful write drops every bit but PRINTING and TONER_LOW: PRINTING|PAPER_JAM becomes
    // PRINTING and is sent, while PRINTING alone sends nothing.
    DWORD old = m_status;
    DWORD kept = old & (PRINTER_STATUS_PRINTING | PRINTER_STATUS_TONER_LOW);
    m_status = kept;
    if (kept != old)
        SetPrinterStatus(kept);
    return TRUE;
}

void CIniPort::ApplyReadTimeout()
{
    // The port monitor's own time-out slot sets the read time-out; without it the lower
    // read keeps its own, and ClosePort's bound still holds.
    if (!m_lower.pfnSetPortTimeOuts)
        return;
    // Only ReadTotalTimeoutConstant is set, to kReadTimeout; the other COMMTIMEOUTS fields stay 0.
    COMMTIMEOUTS t{0, 0, kReadTimeout, 0, 0};
    m_lower.pfnSetPortTimeOuts(m_lowerPort, &t, 0);
}

BOOL CIniPort::ReadPort(LPBYTE buffer, DWORD size, LPDWORD read, bool direct)
{
    if (read)
        *read = 0;
    if (!Has(PP_LSTARTDOC))
        return FALSE;
    // A direct read stops the reader thread's polls from here until EndPort.
    if (direct) {
        ResetEvent(m_hDirectRead);
        m_directReading = 1;
    }
    ApplyReadTimeout();
    // While a write runs, the read returns TRUE with *read at 0 rather than waiting.
    if (m_writeInProgress)
        return TRUE;
    // The size is rounded down to a multiple of 64, so 100 reads at most 64 bytes, and any size
    // under 64 returns TRUE with nothing read.
    DWORD rounded = size & ~DWORD(63);
    if (rounded == 0)
        return TRUE;
    if (direct)
        WaitForSingleObject(m_hRWEvent, INFINITE);
    BOOL ok = m_lower.pfnReadPort ? m_lower.pfnReadPort(m_lowerPort, buffer, rounded, read) : FALSE;
    if (direct)
        SetEvent(m_hRWEvent);
    return ok;
}

BOOL CIniPort::EndPort()
{
    // A write or status read that is already running ends before the job is closed.
    WaitForSingleObject(m_hRWEvent, INFINITE);
    EnterCriticalSection(&MonitorLock());
    BOOL ok = m_lower.pfnEndDocPort ? m_lower.pfnEndDocPort(m_lowerPort) : FALSE;
    // The error is saved before the status calls can change it, and restored at the end.
    DWORD error = GetLastError();
    if (m_status & PRINTER_STATUS_PRINTING) {
        m_status &= ~DWORD(PRINTER_STATUS_PRINTING);
        SetPrinterStatus(m_status);
    }
    // A PJL port keeps its printer handle between jobs so that ReadCommand can still set status.
    if (!Has(PP_IS_PJL))
        ReleasePrinter();
    if (m_directReading) {
        m_directReading = 0;
        SetEvent(m_hDirectRead);
    }
    LeaveCriticalSection(&MonitorLock());
    Clear(PP_STARTDOC);
    SetEvent(m_hDummyJob);
    SetEvent(m_hRWEvent);
    SetLastError(error);
    return ok;
}

BOOL CIniPort::GetPrinterDataFromPort(DWORD controlId, LPSTR valueName, LPSTR inBuffer, DWORD inSize,
                                      LPSTR outBuffer, DWORD outSize, LPDWORD returned)
{
    if (returned)
        *returned = 0;
    // The call is forwarded only during a job, with a non-zero control id; anything else fails
    // with ERROR_INVALID_PARAMETER.
    if (Has(PP_STARTDOC) && m_lower.pfnGetPrinterDataFromPort && controlId != 0)
        return m_lower.pfnGetPrinterDataFromPort(m_lowerPort, controlId, valueName, inBuffer, inSize, outBuffer,
                                                 outSize, returned);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
