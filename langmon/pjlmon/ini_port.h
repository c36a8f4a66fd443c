// One port of the language monitor: the port monitor's table below it, the job and status
// state, and the status reader thread of a PJL-capable port.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "win/kernel.h"
#include "win/monitor.h"

// Flag bits of CIniPort::m_flags.
enum : DWORD {
    PP_PORTOPEN = 1u << 0,
    PP_STARTDOC = 1u << 1,
    PP_LOWEROPEN = 1u << 3,
    PP_LSTARTDOC = 1u << 4,
    PP_IS_PJL = 1u << 6,
    PP_OFFLINE = 1u << 7,
    PP_SENDUSTATUS = 1u << 9,
    PP_THREADRUN = 1u << 11,
};

constexpr DWORD kDefaultPrintingTimeout = 30000;
constexpr DWORD kDefaultIdleTimeout = 5000;
constexpr DWORD kStringSize = 4096;
// How long ClosePort waits for the reader thread.
constexpr DWORD kThreadStopWait = 60000;
// The read time-out of every lower read.
constexpr DWORD kReadTimeout = 2000;

// The monitor lock (re-entrant), shared by every port of the module; made when the module
// is loaded and deleted when it is unloaded.
CRITICAL_SECTION& MonitorLock();

// Reader threads that outlived their port's close: the module is not let go (process detach
// waits for them) while one of them still runs its code. The handle is kept here.
void KeepOrphanedThread(HANDLE thread);

class CIniPort {
public:
    CIniPort(const char* portName, const MONITOR* lower, const char* registryRoot);
    ~CIniPort();
    CIniPort(const CIniPort&) = delete;
    CIniPort& operator=(const CIniPort&) = delete;

    // False when an event could not be made (the object is then unusable).
    bool Created() const { return m_created; }
    const std::string& Name() const { return m_portName; }

    void InitialPort();
    BOOL OpenPort(const char* printerName);
    // TRUE when the object may be deleted now; FALSE when a reader thread stuck in a lower
    // call keeps it and frees it when it ends.
    bool ClosePort();
    BOOL StartPort(LPSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo);
    BOOL WritePort(LPBYTE buffer, DWORD count, LPDWORD written);
    BOOL ReadPort(LPBYTE buffer, DWORD size, LPDWORD read, bool direct);
    BOOL EndPort();
    BOOL GetPrinterDataFromPort(DWORD controlId, LPSTR valueName, LPSTR inBuffer, DWORD inSize, LPSTR outBuffer,
                                DWORD outSize, LPDWORD returned);
    BOOL OpenPrinterForPort(const char* printerName);
    void ReleasePrinter();
    void SetPrinterStatus(DWORD status);

    // The status exchange.
    BOOL WriteCommand(const char* text, bool direct);
    BOOL WriteUstatusCommand();
    BOOL ReadCommand();
    BOOL DummyStartDoc();
    BOOL DummyEndDoc();
    // TRUE when the thread ended (or none ran); FALSE when it is still inside a lower call
    // after the wait's bound.
    bool CloseThread();
    void LoadTimeouts();
    DWORD StatusReadThread();

    bool Has(DWORD bits) const { return (m_flags.load() & bits) != 0; }
    void Set(DWORD bits) { m_flags.fetch_or(bits); }
    void Clear(DWORD bits) { m_flags.fetch_and(~bits); }
    DWORD Flags() const { return m_flags.load(); }
    DWORD StatusWord() const { return m_status.load(); }
    DWORD PrintingTimeout() const { return m_printingTimeout.load(); }
    DWORD IdleTimeout() const { return m_idleTimeout.load(); }

private:
    // Waits for an event or m_hTerminate; true when the event came first.
    bool WaitOrStop(HANDLE event, DWORD ms);
    void ApplyReadTimeout();
    // Calls into the port below; never while the lower port is closed.
    BOOL LowerWrite(LPBYTE buffer, DWORD count, LPDWORD written);

    std::string m_portName;
    std::atomic<DWORD> m_flags{0};
    std::atomic<DWORD> m_status{0};
    std::string m_printerName;
    bool m_hasPrinterName = false;
    std::string m_registryRoot;
    HANDLE m_lowerPort = nullptr;
    HANDLE m_printer = nullptr;
    std::atomic<DWORD> m_printingTimeout{kDefaultPrintingTimeout};
    std::atomic<DWORD> m_idleTimeout{kDefaultIdleTimeout};
    MONITOR m_lower{};
    HANDLE m_hTerminate = nullptr;
    HANDLE m_hWakeUp = nullptr;
    HANDLE m_thread = nullptr;
    HANDLE m_hDummyJob = nullptr;
    char m_cString[kStringSize + 1] = {};
    DWORD m_fill = 0;
    HANDLE m_hDirectRead = nullptr;
    std::atomic<int> m_directReading{0};
    std::atomic<int> m_writeInProgress{0};
    HANDLE m_hRWEvent = nullptr;
    // The reader thread owns the object once ClosePort gave up waiting for it.
    std::mutex m_handoff;
    bool m_orphaned = false;
    bool m_threadDone = false;
    bool m_created = false;
};
