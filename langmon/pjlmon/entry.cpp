// pjlmon's entries: the module's start and end, InitializeMonitorEx with the MONITOR table,
// and the port list the table's calls work on.
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "ini_port.h"
#include "win/module.h"

namespace {

// One node of a singly linked list of the open ports headed by g_ports; nodes belong to the list,
// and freeing a node never frees its port.
struct PortNode {
    CIniPort* port;
    PortNode* next;
};

// Guards g_ports and g_registryRoot; OpenPortEx, ClosePort, InitializeMonitorEx and DllMain's
// attach/detach handling touch them, and only the three calls take it, while the per-job calls
// forwarded to a port do not.
CRITICAL_SECTION g_monitorLock;
// Guards g_orphans only, separately from the monitor lock.
std::mutex g_orphansLock;
// Handles of threads handed over by KeepOrphanedThread; each is closed here once its thread has
// ended.
std::vector<HANDLE> g_orphans;
PortNode* g_ports = nullptr;
std::string* g_registryRoot = nullptr;
HINSTANCE g_instance = nullptr;

// Linear walk from the head: the first port whose Name() equals name, nullptr when none.
CIniPort* Find(const char* name)
{
    for (PortNode* n = g_ports; n; n = n->next)
        if (n->port->Name() == name)
            return n->port;
    return nullptr;
}

// Adds at the tail by walking the next links, so ports stay in the order they were opened.
void Append(CIniPort* port)
{
    PortNode** tail = &g_ports;
    while (*tail)
        tail = &(*tail)->next;
    *tail = new PortNode{port, nullptr};
}

// Removes only the node, not the port; a port that is not listed leaves the list unchanged.
void Unlink(CIniPort* port)
{
    for (PortNode** n = &g_ports; *n; n = &(*n)->next) {
        if ((*n)->port == port) {
            PortNode* gone = *n;
            *n = gone->next;
            delete gone;
            return;
        }
    }
}

// The handle given to the spooler is the CIniPort pointer itself, cast back without a check.
CIniPort* Of(HANDLE h) { return static_cast<CIniPort*>(h); }

BOOL OpenPortEx(LPSTR portName, LPSTR printerName, PHANDLE handle, LPMONITOR lower)
{
    if (!portName || !handle || !lower) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Lookup and creation run under the lock, so two opens of one name share a single CIniPort.
    EnterCriticalSection(&MonitorLock());
    CIniPort* port = Find(portName);
    if (!port) {
        port = new (std::nothrow) CIniPort(portName, lower, g_registryRoot ? g_registryRoot->c_str() : nullptr);
        // A failed allocation and a port whose construction did not succeed both report
        // ERROR_NOT_ENOUGH_MEMORY, and nothing is listed.
        if (!port || !port->Created()) {
            delete port;
            LeaveCriticalSection(&MonitorLock());
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        Append(port);
    }
    *handle = port;
    BOOL ok = port->OpenPort(printerName);
    LeaveCriticalSection(&MonitorLock());
    return ok;
}

BOOL StartDocPort(HANDLE port, LPSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo)
{
    return Of(port)->StartPort(printerName, jobId, level, docInfo);
}

BOOL WritePort(HANDLE port, LPBYTE buffer, DWORD count, LPDWORD written)
{
    return Of(port)->WritePort(buffer, count, written);
}

BOOL ReadPort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD read)
{
    return Of(port)->ReadPort(buffer, size, read, true);
}

BOOL EndDocPort(HANDLE port) { return Of(port)->EndPort(); }

BOOL ClosePort(HANDLE handle)
{
    EnterCriticalSection(&MonitorLock());
    CIniPort* port = Of(handle);
    // ClosePort tells whether the object may be freed now; either way it leaves the list, and when
    // it may not be freed it is left alive, as DllMain does for a port whose reader thread still
    // runs.
    bool free = port->ClosePort();
    Unlink(port);
    if (free)
        delete port;
    LeaveCriticalSection(&MonitorLock());
    return TRUE;
}

BOOL GetPrinterDataFromPort(HANDLE port, DWORD controlId, LPSTR valueName, LPSTR inBuffer, DWORD inSize,
                            LPSTR outBuffer, DWORD outSize, LPDWORD returned)
{
    return Of(port)->GetPrinterDataFromPort(controlId, valueName, inBuffer, inSize, outBuffer, outSize, returned);
}

}  // namespace

// Shared with the port code; the section is usable only between DLL_PROCESS_ATTACH and
// DLL_PROCESS_DETACH.
CRITICAL_SECTION& MonitorLock() { return g_monitorLock; }

void KeepOrphanedThread(HANDLE thread)
{
    std::lock_guard hold(g_orphansLock);
    for (auto it = g_orphans.begin(); it != g_orphans.end();) {
        // A zero-timeout wait returning WAIT_OBJECT_0 means the thread has exited, so its handle
        // is closed and dropped before the new one is kept.
        if (WaitForSingleObject(*it, 0) == WAIT_OBJECT_0) {
            CloseHandle(*it);
            it = g_orphans.erase(it);
        } else {
            ++it;
        }
    }
    g_orphans.push_back(thread);
}

namespace {

// At unload: the code of this module must outlive every reader thread that still runs it.
void WaitForOrphanedThreads()
{
    std::vector<HANDLE> threads;
    {
        std::lock_guard hold(g_orphansLock);
        // Swapping under the lock takes every handle at once, and the unbounded waits then run
        // without holding g_orphansLock.
        threads.swap(g_orphans);
    }
    for (HANDLE t : threads) {
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    }
}

}  // namespace

extern "C" {

BOOL InitializeMonitorEx(LPSTR registryRoot, LPMONITOR monitor)
{
    if (!monitor) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    EnterCriticalSection(&MonitorLock());
    // A later call replaces the kept root; a null registryRoot leaves none, and ports made
    // afterwards get nullptr.
    delete g_registryRoot;
    g_registryRoot = registryRoot ? new std::string(registryRoot) : nullptr;
    LeaveCriticalSection(&MonitorLock());
    *monitor = MONITOR{};
    monitor->pfnOpenPortEx = OpenPortEx;
    monitor->pfnStartDocPort = StartDocPort;
    monitor->pfnWritePort = WritePort;
    monitor->pfnReadPort = ReadPort;
    monitor->pfnEndDocPort = EndDocPort;
    monitor->pfnClosePort = ClosePort;
    monitor->pfnGetPrinterDataFromPort = GetPrinterDataFromPort;
    return TRUE;
}

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        InitializeCriticalSection(&g_monitorLock);
        g_ports = nullptr;
        g_registryRoot = nullptr;
        g_instance = instance;
    } else if (reason == DLL_PROCESS_DETACH) {
        delete g_registryRoot;
        g_registryRoot = nullptr;
        // Every node is freed; its port is deleted only when CloseThread returns true.
        while (g_ports) {
            PortNode* n = g_ports;
            g_ports = n->next;
            // A reader thread stuck in a lower call past the wait owns its port from here.
            if (n->port->CloseThread())
                delete n->port;
            delete n;
        }
        // All orphaned threads are waited for before the monitor lock is deleted last.
        WaitForOrphanedThreads();
        DeleteCriticalSection(&g_monitorLock);
    }
    return TRUE;
}

// Ordinal-to-name pairs, ended by a zero ordinal with a null name.
extern const HXT_ORDINAL hxt_ordinal_table[] = {
    {1, "InitializeMonitorEx"},
    {2, "DllMain"},
    {0, nullptr},
};

}  // extern "C"
