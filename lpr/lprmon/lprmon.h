// lprmon's port records, its process-wide state and the routines its entries share.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "win/monitor.h"
#include "win/user.h"
#include "win/winsock2.h"

// One port: a host and an LPD queue, with the state of its current job.
struct LprPortRecord {
    std::string queue;  // "Printer Name", case as entered
    std::string host;   // "Server Name": a host name or a dotted IPv4 address
    SOCKET socket = INVALID_SOCKET;
    HANDLE printer = nullptr;
    LprPortRecord* next = nullptr;
    DWORD jobId = 0;
    std::string tempPath;  // byte-count mode spool file, "" for none
    HANDLE tempFile = INVALID_HANDLE_VALUE;
    DWORD bytesTaken = 0;
    BOOL connected = FALSE;  // the connection is counted in the connection counter
    DWORD transferMode = 0;  // 0 stream, 1 byte count
    DWORD commandTimeout = 60, dataTimeout = 60;  // seconds
    uint32_t printerAddress = 0;  // network order; 127.0.0.1 until resolved for the job
    DWORD failure = 0;  // the error that ended the current job's transfer, 0 for none
    // The job's last byte went out (stream: its end; byte count: its control file), so only
    // the server's word tells whether it printed; refused: that word was a refusal.
    bool wholeSent = false;
    bool refused = false;
    UINT shownStatus = 0;  // the status text last set into the job
    std::chrono::steady_clock::time_point jobCheckedAt{};  // the job was last looked at
    // Guarded by the list lock: a job holds the record from StartDocPort to its finish step,
    // the spooler's open handles count in opens, and a record dropped from the list while it
    // is held or open (retired) is freed when the last of them lets go, so that a handle
    // never names a freed record, nor one that the allocator handed to another port.
    bool held = false;
    bool retired = false;
    unsigned opens = 0;
};

namespace lprmon {

constexpr char kPortType[] = "LPRMON Port";
constexpr uint32_t kUnresolved = 0x0100007F;  // 127.0.0.1 in network order
constexpr DWORD kStreamMode = 0, kByteCountMode = 1;
constexpr DWORD kErrorCancelled = 1223;   // ERROR_CANCELLED: the dialog was cancelled
constexpr DWORD kErrorPrintCancelled = 63;  // ERROR_PRINT_CANCELLED: the job was deleted
constexpr DWORD kErrorTimeout = ERROR_TIMEOUT;  // the server gave no word in time
constexpr DWORD kErrorSpoolerGone = RPC_S_SERVER_UNAVAILABLE;  // the spooler stops

struct Monitor {
    std::string registryRoot;  // below HKEY_LOCAL_MACHINE
    LprPortRecord* ports = nullptr;
    CRITICAL_SECTION lock{};      // start-up, job starts, the connection counter, the lister's buffer
    CRITICAL_SECTION listLock{};  // walks and changes of the port list
    bool locksReady = false;
    long connections = 0;
    std::string logPath;
    HINSTANCE instance = nullptr;
    HMODULE lister = nullptr;
    BOOL (*enumPorts)(LPSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD) = nullptr;
    std::atomic<unsigned> wouldBlock{0};
};
Monitor& M();
// Frees the state when the module is unloaded (its locks, ports and lister already let go).
void DestroyMonitor();

// "HOST@QUEUE".
std::string PortName(const LprPortRecord& r);
// A listed port (retired records are no ports any more).
LprPortRecord* FindPort(const char* name, bool ignoreCase);
// The record behind a port handle, NULL for one that is not in the list.
LprPortRecord* RecordOf(HANDLE h);
// Marks the record behind a handle as held by a job; NULL for one that is not in the list,
// that is retired or that another job holds.
LprPortRecord* HoldPort(HANDLE h);
// The job lets go of its record; a retired record nothing else uses is freed (r is gone).
void ReleasePort(LprPortRecord* r);
// The spooler closes a handle that OpenPort gave (false for one that names no open record).
bool ClosedPort(HANDLE h);

// Settings under HKEY_LOCAL_MACHINE\<registry root>.
std::string PortKey(const std::string& port);  // "Ports\<port>"
DWORD ReadDword(const std::string& sub, const char* value, DWORD fallback);
bool WriteDword(const std::string& sub, const char* value, DWORD data);
bool WriteString(const std::string& sub, const char* value, const std::string& data);
void DebugString(const std::string& text);

// The monitor's own folder in the user's temp folder (spool files and the trace log).
std::string PrivateFolder();
// A spool-file name the monitor makes: five or more digits and ".tmp".
bool IsSpoolFileName(const std::string& name);
void RemoveLeftoverSpoolFiles();
// A trace line (CR LF added) when LogLevel is set.
void LprLog(const char* line);
void BuildLogPath();

// A string resource of the module (at most size - 1 characters).
std::string LoadText(UINT id, int size = 256);
// A message box with string `id` formatted with `arg`, captioned string 300, error icon.
void ShowError(HWND owner, UINT id, const char* arg = nullptr);

// The job path (client.cpp).
BOOL WritePort(HANDLE port, LPBYTE buffer, DWORD count, LPDWORD written);
BOOL EndDocPort(HANDLE port);
void LprFinishJob(LprPortRecord& r, bool removeJob, bool taken);

// The probe (probe.cpp).
BOOL IcmpEcho(const char* dotted);
uint16_t InternetChecksum(const void* data, int count);
void ProbePrinter(const LprPortRecord& r, const char* fallbackTrace);

// The dialogs (dialogs.cpp).
INT_PTR RunAddPortDialog(HWND owner, LprPortRecord** out);
INT_PTR RunConfigureDialog(HWND owner, DWORD* transferMode);
BOOL PortInUse(LPSTR server, const char* port, DWORD* error);

}  // namespace lprmon
