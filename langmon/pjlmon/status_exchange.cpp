// The PJL status exchange of a port: the USTATUS set-up block, the reader thread with its
// polls and dummy jobs, the status reports, and the poll intervals from the registry.
#include <cstring>
#include <mutex>

#include "ini_port.h"
#include "pjl_tokens.h"
#include "win/registry.h"
#include "win/spool.h"

namespace {

// WriteUstatusCommand writes these three strings in order, each as its own direct lower write, and
// stops at the first that fails.
const char kUstatusCommand1[] = "\x1b%-12345X@PJL \r\n";
const char kUstatusCommand2[] =
    "@PJL USTATUS JOB = ON \r\n@PJL USTATUS PAGE = OFF \r\n@PJL USTATUS DEVICE = ON \r\n@PJL USTATUS TIMED = 30 \r\n";
const char kUstatusCommand3[] = "\x1b%-12345X";
// This is the reader's first wait; later waits come from PrintingTimeout or IdleTimeout.
constexpr DWORD kFirstPollInterval = 30000;
constexpr DWORD kDummyJobId = 9999;
constexpr DWORD kKeptStatus = PRINTER_STATUS_PRINTING | PRINTER_STATUS_TONER_LOW;

DWORD ThreadEntry(LPVOID port) { return static_cast<CIniPort*>(port)->StatusReadThread(); }

}  // namespace

// When both handles are signalled the event wins, since it has the lower index; a time-out or
// m_hTerminate gives false.
bool CIniPort::WaitOrStop(HANDLE event, DWORD ms)
{
    HANDLE both[2] = {event, m_hTerminate};
    return WaitForMultipleObjects(2, both, FALSE, ms) == WAIT_OBJECT_0;
}

BOOL CIniPort::WriteCommand(const char* text, bool direct)
{
    if (!Has(PP_LSTARTDOC))
        return FALSE;
    DWORD length = DWORD(std::strlen(text));
    DWORD written = 0;
    std::string bytes(text, length);
    // Direct commands go straight to LowerWrite, because WritePort with PP_SENDUSTATUS still set
    // would call WriteUstatusCommand again.
    if (direct) {
        if (!LowerWrite(reinterpret_cast<LPBYTE>(bytes.data()), length, &written)) {
            SetLastError(ERROR_COUNTER_TIMEOUT);
            if (Has(PP_THREADRUN))
                SetEvent(m_hWakeUp);
            return FALSE;
        }
        m_status &= kKeptStatus;
        SetPrinterStatus(m_status);
    } else if (!WritePort(reinterpret_cast<LPBYTE>(bytes.data()), length, &written)) {
        return FALSE;
    }
    // A short write counts as a failure.
    return written == length;
}

BOOL CIniPort::WriteUstatusCommand()
{
    for (const char* command : {kUstatusCommand1, kUstatusCommand2, kUstatusCommand3})
        if (!WriteCommand(command, true))
            return FALSE;
    // No thread is started when one already runs or the port is not PJL; a handle left by an ended
    // thread is closed before a new one is made.
    if ((m_thread && Has(PP_THREADRUN)) || !Has(PP_IS_PJL)) {
        ResetEvent(m_hTerminate);
        ResetEvent(m_hWakeUp);
        return TRUE;
    }
    if (m_thread) {
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    ResetEvent(m_hTerminate);
    ResetEvent(m_hWakeUp);
    {
        // m_threadDone is reset before the thread exists, so CloseThread never sees the last
        // thread's end; a failed CreateThread still returns TRUE, since the set-up was sent.
        std::lock_guard hold(m_handoff);
        m_threadDone = false;
    }
    Set(PP_THREADRUN);
    DWORD id = 0;
    m_thread = CreateThread(nullptr, 0, ThreadEntry, this, 0, &id);
    if (!m_thread) {
        Clear(PP_THREADRUN);
        return TRUE;
    }
    if (m_status != 0) {
        m_status = 0;
        SetPrinterStatus(0);
    }
    return TRUE;
}

DWORD CIniPort::StatusReadThread()
{
    DWORD interval = kFirstPollInterval;
    for (;;) {
        // Wakes on m_hWakeUp, m_hTerminate or the interval; the stop request is checked only after
        // each wake.
        WaitOrStop(m_hWakeUp, interval);
        ResetEvent(m_hWakeUp);
        if (WaitForSingleObject(m_hTerminate, 0) == WAIT_OBJECT_0)
            break;
        BOOL ok = ReadCommand();
        LoadTimeouts();
        // The printing interval holds only while a job runs, the printer is online and the last
        // read succeeded; with the defaults that is 30000 ms, and otherwise 5000 ms.
        interval = Has(PP_STARTDOC) && !Has(PP_OFFLINE) && ok ? PrintingTimeout() : IdleTimeout();
    }
    Clear(PP_THREADRUN);
    ResetEvent(m_hTerminate);
    bool orphaned;
    {
        // Setting m_threadDone and reading m_orphaned under one lock means exactly one of this
        // thread and CloseThread frees the object.
        std::lock_guard hold(m_handoff);
        m_threadDone = true;
        orphaned = m_orphaned;
    }
    // ClosePort gave up waiting: this thread closes the lower port and frees the object.
    if (orphaned) {
        if (Has(PP_LOWEROPEN) && m_lower.pfnClosePort) {
            m_lower.pfnClosePort(m_lowerPort);
            Clear(PP_LOWEROPEN);
        }
        delete this;
    }
    return 0;
}

BOOL CIniPort::ReadCommand()
{
    if (!Has(PP_LSTARTDOC))
        return FALSE;
    // While a direct read owns the port, the poll is skipped and counts as a success.
    if (WaitForSingleObject(m_hDirectRead, 0) != WAIT_OBJECT_0)
        return TRUE;
    bool dummy = false;
    // Outside a job, the read is wrapped in its own dummy job, which first takes the job gate.
    if (!Has(PP_STARTDOC)) {
        if (!DummyStartDoc())
            return FALSE;
        dummy = true;
    }
    if (!WaitOrStop(m_hRWEvent, INFINITE)) {
        if (dummy)
            DummyEndDoc();
        return FALSE;
    }
    DWORD n = 0;
    m_fill = 0;
    // The read is non-direct because m_hRWEvent is already held; 4096 is a multiple of 64, so the
    // buffer may fill and its extra byte stays zero.
    BOOL ok = ReadPort(reinterpret_cast<LPBYTE>(m_cString + m_fill), kStringSize - m_fill, &n, false);
    if (ok && n > 0) {
        CPjlTokenList list;
        if (list.MakePJLTokens(reinterpret_cast<const BYTE*>(m_cString), n)) {
            DWORD old = m_status;
            // PRINTING is carried over from the old word, since Evaluate never sets it.
            DWORD status = list.Status() | (old & PRINTER_STATUS_PRINTING);
            if (status & PRINTER_STATUS_OFFLINE)
                Set(PP_OFFLINE);
            else
                Clear(PP_OFFLINE);
            m_status = status;
            if (status != old)
                SetPrinterStatus(status);
        }
        std::memset(m_cString, 0, sizeof m_cString);
        m_fill = 0;
    }
    SetEvent(m_hRWEvent);
    if (dummy)
        DummyEndDoc();
    return ok;
}

BOOL CIniPort::DummyStartDoc()
{
    if (!WaitOrStop(m_hDummyJob, INFINITE))
        return FALSE;
    char doc[] = "Dummy Read Port", type[] = "RAW";
    // The dummy job is RAW, in DI_CHANNEL mode, with job id 9999, and it holds the gate until
    // DummyEndDoc.
    DOC_INFO_2A info{doc, nullptr, type, DI_CHANNEL, kDummyJobId};
    std::string printer = m_printerName;
    if (!Has(PP_LOWEROPEN) || !m_lower.pfnStartDocPort ||
        !m_lower.pfnStartDocPort(m_lowerPort, printer.data(), kDummyJobId, 2, reinterpret_cast<LPBYTE>(&info))) {
        SetEvent(m_hDummyJob);
        return FALSE;
    }
    return TRUE;
}

BOOL CIniPort::DummyEndDoc()
{
    BOOL ok = Has(PP_LOWEROPEN) && m_lower.pfnEndDocPort ? m_lower.pfnEndDocPort(m_lowerPort) : FALSE;
    // The gate is freed even when the lower end fails.
    SetEvent(m_hDummyJob);
    return ok;
}

bool CIniPort::CloseThread()
{
    if (!m_thread)
        return true;
    bool done;
    {
        std::lock_guard hold(m_handoff);
        done = m_threadDone;
    }
    // A thread that already ended is not signalled; only its handle is closed.
    if (Has(PP_THREADRUN) && !done) {
        SetEvent(m_hTerminate);
        SetEvent(m_hWakeUp);
        if (m_status & PRINTER_STATUS_PRINTING) {
            m_status &= ~DWORD(PRINTER_STATUS_PRINTING);
            SetPrinterStatus(m_status);
        }
        // After 60000 ms the end is checked again under m_handoff: a thread that finished
        // meanwhile counts as a normal end, and otherwise the caller must not free the object.
        if (WaitForSingleObject(m_thread, kThreadStopWait) != WAIT_OBJECT_0) {
            // Stuck inside a lower call: nothing is killed. The thread owns the object from
            // here on, unless it ended in the meantime.
            std::lock_guard hold(m_handoff);
            if (!m_threadDone) {
                m_orphaned = true;
                KeepOrphanedThread(m_thread);
                m_thread = nullptr;
                return false;
            }
        }
    }
    CloseHandle(m_thread);
    m_thread = nullptr;
    return true;
}

void CIniPort::LoadTimeouts()
{
    // With no key path or no key, the intervals keep their current values; since this runs after
    // each poll, registry edits apply to the next wait.
    if (m_registryRoot.empty())
        return;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_registryRoot.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    struct Value {
        const char* name;
        std::atomic<DWORD>* field;
        DWORD fallback;
    } values[] = {{"PRINTINGTIMEOUT", &m_printingTimeout, kDefaultPrintingTimeout},
                  {"IDLETIMEOUT", &m_idleTimeout, kDefaultIdleTimeout}};
    for (const Value& v : values) {
        DWORD data = 0, size = sizeof data, type = 0;
        // Only a value of exactly four bytes is taken; otherwise the default is used and written
        // back as REG_DWORD.
        if (RegQueryValueExA(key, v.name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) == ERROR_SUCCESS &&
            size == sizeof data) {
            *v.field = data;
        } else {
            *v.field = v.fallback;
            RegSetValueExA(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.fallback), sizeof v.fallback);
        }
    }
    RegCloseKey(key);
}
