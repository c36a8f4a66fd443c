// A language monitor that only passes every call on to the port monitor below it.
#include <map>
#include <mutex>
#include <string>

#include "win/kernel.h"
#include "win/monitor.h"

namespace {

// The handle given to the caller points at this; it keeps its own copy of the lower monitor's
// table and the lower monitor's handle for the port.
struct StubPort {
    MONITOR lower;
    HANDLE handle;
};

BOOL OpenPortEx(LPSTR portName, LPSTR, PHANDLE port, LPMONITOR lower)
{
    if (!lower || !lower->pfnOpenPort || !port) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Copies the lower table, so the caller's structure need not stay alive after the port is
    // open.
    auto* p = new StubPort{*lower, nullptr};
    if (!lower->pfnOpenPort(portName, &p->handle)) {
        // Keeps the lower monitor's error, so freeing the port cannot change what the caller
        // reads.
        DWORD e = GetLastError();
        delete p;
        SetLastError(e);
        return FALSE;
    }
    *port = p;
    return TRUE;
}

// Each forwarder requires a handle that came from OpenPortEx and has not yet been closed.
StubPort* Of(HANDLE h) { return static_cast<StubPort*>(h); }

BOOL StartDocPort(HANDLE h, LPSTR printer, DWORD job, DWORD level, LPBYTE info)
{
    return Of(h)->lower.pfnStartDocPort(Of(h)->handle, printer, job, level, info);
}
BOOL WritePort(HANDLE h, LPBYTE b, DWORD n, LPDWORD w) { return Of(h)->lower.pfnWritePort(Of(h)->handle, b, n, w); }
BOOL ReadPort(HANDLE h, LPBYTE b, DWORD n, LPDWORD r) { return Of(h)->lower.pfnReadPort(Of(h)->handle, b, n, r); }
BOOL EndDocPort(HANDLE h) { return Of(h)->lower.pfnEndDocPort(Of(h)->handle); }
BOOL ClosePort(HANDLE h)
{
    // Closes the lower port first, then frees the wrapper even when that close fails.
    BOOL ok = Of(h)->lower.pfnClosePort(Of(h)->handle);
    delete Of(h);
    return ok;
}

}  // namespace

extern "C" BOOL InitializeMonitorEx(LPSTR, LPMONITOR monitor)
{
    *monitor = MONITOR{};
    monitor->pfnOpenPortEx = OpenPortEx;
    monitor->pfnStartDocPort = StartDocPort;
    monitor->pfnWritePort = WritePort;
    monitor->pfnReadPort = ReadPort;
    monitor->pfnEndDocPort = EndDocPort;
    monitor->pfnClosePort = ClosePort;
    return TRUE;
}
