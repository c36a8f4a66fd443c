// lprmon's entries: the module's start, InitializeMonitorEx with the MONITOR table, the port
// list and the port administration calls.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lprmon.h"
#include "win/file.h"
#include "win/module.h"
#include "win/registry.h"
#include "win/spool_job.h"
#include "win/winhook.h"

using namespace lprmon;

namespace {

// Scoped hold of M().listLock; it cannot be copied, so each object stands for exactly one enter
// and one leave.
class ListLock {
public:
    ListLock() { EnterCriticalSection(&M().listLock); }
    ~ListLock() { LeaveCriticalSection(&M().listLock); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
};

std::string ReadString(HKEY key, const char* name)
{
    // A value missing, not REG_SZ, or longer than 260 bytes yields "". strnlen limits the length
    // to the size actually returned, because a stored string need not end in NUL; the extra zeroed
    // byte ends it otherwise.
    char text[261] = {};
    DWORD size = 260, type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return "";
    return std::string(text, strnlen(text, size));
}

void Append(LprPortRecord* r)
{
    // Walks to the tail so ports keep the order they were loaded or added in; callers hold the
    // list lock.
    LprPortRecord** tail = &M().ports;
    while (*tail)
        tail = &(*tail)->next;
    *tail = r;
}

// Empties the port list. With keepHeld, a record that a job holds or a handle names stays
// until they let go of it (retired), or takes its place again when the registry still has
// its port.
void FreeAll(bool keepHeld)
{
    ListLock hold;
    for (LprPortRecord** n = &M().ports; *n;) {
        LprPortRecord* r = *n;
        // DllMain passes keepHeld false on unload, and then every record is freed.
        if (keepHeld && (r->held || r->opens > 0)) {
            r->retired = true;
            n = &r->next;
            continue;
        }
        *n = r->next;
        delete r;
    }
}

// A retired record of the port `name` that a job still holds.
LprPortRecord* FindRetired(const std::string& name)
{
    // Caller holds the list lock.
    for (LprPortRecord* r = M().ports; r; r = r->next)
        if (r->retired && PortName(*r) == name)
            return r;
    return nullptr;
}

// Builds one record per subkey of <root>\Ports. A subkey that cannot be opened is skipped, and the
// loop ends at the first enumeration failure, including running out of items.
void LoadPorts()
{
    HKEY ports = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (M().registryRoot + "\\Ports").c_str(), 0, KEY_READ, &ports) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0;; ++i) {
        char name[261];
        // Reset each round, because RegEnumKeyEx overwrites it with the name's length.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(ports, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY port = nullptr;
        if (RegOpenKeyExA(ports, name, 0, KEY_READ, &port) != ERROR_SUCCESS)
            continue;
        auto* r = new (std::nothrow) LprPortRecord;
        if (r) {
            r->host = ReadString(port, "Server Name");
            r->queue = ReadString(port, "Printer Name");
            ListLock hold;
            // A retired record with the same name is revived instead of a new one being added, so
            // a handle or job that still points at it names a listed port again.
            if (LprPortRecord* kept = FindRetired(PortName(*r))) {
                kept->retired = false;
                delete r;
            } else {
                Append(r);
            }
        }
        RegCloseKey(port);
    }
    RegCloseKey(ports);
}

bool SameText(const std::string& a, const std::string& b)
{
    std::string x = a, y = b;
    CharUpperBuffA(x.data(), DWORD(x.size()));
    CharUpperBuffA(y.data(), DWORD(y.size()));
    return x == y;
}

// Serves levels 0 to 2. Level 0 gives only the count. Levels 1 and 2 put the structures at the
// front of the buffer and pack their strings downward from the end, so the two meet only when size
// covers need.
BOOL EnumPorts(LPSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned)
{
    if (level >= 3) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (!needed || !returned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ListLock hold;
    std::vector<std::string> names;
    for (LprPortRecord* r = M().ports; r; r = r->next)
        if (!r->retired)
            names.push_back(PortName(*r));
    *returned = 0;
    if (level == 0) {
        *needed = 0;
        *returned = DWORD(names.size());
        return TRUE;
    }
    const size_t type = sizeof kPortType;  // with its NUL
    size_t need = 0;
    // For one port "h@lp" on a 64-bit build, level 1 needs 5 + 8 = 13 bytes, and level 2 needs 5 +
    // 32 + 2 × 12 = 61.
    for (const std::string& n : names)
        need += n.size() + 1 + (level == 1 ? sizeof(PORT_INFO_1A) : sizeof(PORT_INFO_2A) + 2 * type);
    *needed = DWORD(need);
    // *needed is set even on this failure, so the spooler can call again with that size.
    if (!buffer || size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    LPBYTE end = buffer + size;
    // Copies text just below the previous string and returns where it landed.
    auto pack = [&](const char* text, size_t bytes) {
        end -= bytes;
        std::memcpy(end, text, bytes);
        return reinterpret_cast<LPSTR>(end);
    };
    for (size_t i = 0; i < names.size(); ++i) {
        LPSTR name = pack(names[i].c_str(), names[i].size() + 1);
        if (level == 1) {
            PORT_INFO_1A info{name};
            std::memcpy(buffer + i * sizeof info, &info, sizeof info);
            continue;
        }
        LPSTR monitor = pack(kPortType, type), description = pack(kPortType, type);
        PORT_INFO_2A info{name, monitor, description, PORT_TYPE_WRITE, 0};
        std::memcpy(buffer + i * sizeof info, &info, sizeof info);
    }
    *returned = DWORD(names.size());
    return TRUE;
}

BOOL OpenPort(LPSTR name, PHANDLE handle)
{
    WSADATA data;
    // Winsock is started once per successful open and cleaned up on every later failure; ClosePort
    // cleans up once per open record.
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0)
        return FALSE;
    if (!handle) {
        WSACleanup();
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LprPortRecord* r;
    {
        ListLock hold;
        // Case-insensitive lookup. The handle the spooler gets is the record pointer itself, and
        // opens keeps that record alive until ClosePort.
        r = FindPort(name, true);
        if (r)
            ++r->opens;
    }
    BuildLogPath();
    *handle = r;
    if (!r) {
        WSACleanup();
        SetLastError(ERROR_UNKNOWN_PORT);
        return FALSE;
    }
    return TRUE;
}

// The job's printer, opened with retries; the monitor lock is held by the caller.
HANDLE OpenJobPrinter(LPSTR printerName)
{
    // Up to 60 tries, two seconds apart. After the 60th failure it returns null, leaving
    // OpenPrinter's error as the last error.
    for (int attempt = 1;; ++attempt) {
        HANDLE printer = nullptr;
        if (OpenPrinterA(printerName, &printer, nullptr))
            return printer;
        if (attempt == 60)
            return nullptr;
        DWORD e = GetLastError();
        Sleep(2000);
        SetLastError(e);
    }
}

// Makes the job's spool file anew in the monitor's own folder.
bool CreateSpoolFile(LprPortRecord& r)
{
    char name[24];
    // Named from the job id with at least five digits: job 42 gives "\00042.tmp".
    std::snprintf(name, sizeof name, "\\%05u.tmp", unsigned(r.jobId));
    std::string path = PrivateFolder() + name;
    auto create = [&] {
        return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE f = create();
    // CREATE_NEW fails on an existing file, which is removed once and the create tried again.
    if (f == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
        // A job of this id that never ended left it behind.
        DeleteFileA(path.c_str());
        f = create();
    }
    if (f == INVALID_HANDLE_VALUE)
        return false;
    r.tempPath = path;
    r.tempFile = f;
    return true;
}

BOOL StartDocPort(HANDLE handle, LPSTR printerName, DWORD jobId, DWORD, LPBYTE)
{
    // From here to the job's finish step the record cannot be deleted or freed.
    LprPortRecord* r = printerName ? HoldPort(handle) : nullptr;
    if (!r) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    EnterCriticalSection(&M().lock);
    BOOL ok = FALSE;
    r->printer = OpenJobPrinter(printerName);
    if (r->printer) {
        r->socket = INVALID_SOCKET;
        r->bytesTaken = 0;
        r->connected = FALSE;
        r->failure = 0;
        r->wholeSent = r->refused = false;
        r->printerAddress = kUnresolved;
        // Settings are reread for each job, so a ConfigurePort change applies to the next job.
        // Missing values fall back to stream mode and 60-second timeouts.
        std::string key = PortKey(PortName(*r));
        r->transferMode = ReadDword(key, "TransferMode", kStreamMode);
        r->commandTimeout = ReadDword(key + "\\Timeouts", "CommandTimeout", 60);
        r->dataTimeout = ReadDword(key + "\\Timeouts", "DataTimeout", 60);
        DWORD needed = 0;
        GetPrinterA(r->printer, 5, nullptr, 0, &needed);
        // The first call only sizes PRINTER_INFO_5; a size of zero means the printer is not
        // treated as direct.
        std::vector<BYTE> info(needed ? needed : sizeof(PRINTER_INFO_5A));
        bool direct = needed && GetPrinterA(r->printer, 5, info.data(), needed, &needed) &&
                      (reinterpret_cast<PRINTER_INFO_5A*>(info.data())->Attributes & PRINTER_ATTRIBUTE_DIRECT);
        r->jobId = jobId;
        if (direct)
            SetLastError(ERROR_NOT_SUPPORTED);
        else
            ok = r->transferMode != kByteCountMode || CreateSpoolFile(*r);
        if (!ok) {
            DWORD e = GetLastError();
            ClosePrinter(r->printer);
            r->printer = nullptr;
            SetLastError(e);
        }
    }
    LeaveCriticalSection(&M().lock);
    if (!ok) {
        DWORD e = GetLastError();
        // ReleasePort may free a retired record, so the error is saved around it.
        ReleasePort(r);
        SetLastError(e);
    }
    return ok;
}

BOOL ReadPort(HANDLE, LPBYTE, DWORD, LPDWORD read)
{
    if (read)
        *read = 0;
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL ClosePort(HANDLE handle)
{
    DebugString("ClosePort\n");
    // WSACleanup runs only when the handle named an open record, matching OpenPort's one startup
    // per success.
    if (ClosedPort(handle))
        WSACleanup();
    return TRUE;
}

bool Busy()
{
    EnterCriticalSection(&M().lock);
    // Counts live connections; AddPort and DeletePort refuse with ERROR_BUSY while any exist.
    bool busy = M().connections != 0;
    LeaveCriticalSection(&M().lock);
    return busy;
}

BOOL AddPort(LPSTR server, HWND owner, LPSTR monitorName)
{
    DebugString("AddPort\n");
    LprLog("addDoc 1");
    if (Busy()) {
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    LprLog("addDoc 2");
    if (!monitorName || !SameText(monitorName, kPortType)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LprLog("addDoc 3");
    DWORD self = GetCurrentThreadId(), ownerThread = GetWindowThreadProcessId(owner, nullptr);
    // Shares input state with the owner's thread while the dialog runs. A failed attach does not
    // stop the dialog; its error only goes to the debug trace.
    BOOL attached = AttachThreadInput(self, ownerThread, TRUE);
    DWORD attachError = attached ? 0 : GetLastError();
    LprLog("addDoc 4");
    BOOL result = FALSE;
    // A cancel, or an OK that brought no record, ends with this error.
    DWORD error = kErrorCancelled;
    LprPortRecord* r = nullptr;
    if (RunAddPortDialog(owner, &r) == IDOK && r) {
        LprLog("addDoc 5");
        std::string name = PortName(*r);
        DWORD listerError = 0;
        BOOL taken = PortInUse(server, name.c_str(), &listerError);
        LprLog("addDoc 6");
        // A null lister means PortInUse could not load EnumPortsA, so its answer means nothing and
        // the record is dropped.
        if (!M().enumPorts) {
            LprLog("addDoc 7");
            error = listerError ? listerError : ERROR_MOD_NOT_FOUND;
            delete r;
        } else if (taken) {
            LprLog("addDoc 8");
            ShowError(owner, 302, name.c_str());
            error = ERROR_ALREADY_EXISTS;
            delete r;
        } else {
            {
                ListLock hold;
                Append(r);
            }
            LprLog("addDoc 9");
            // New ports send in byte-count mode: an RFC 1179 LPD drops a data file of
            // stream mode's open-ended count when the connection closes.
            std::string key = PortKey(name);
            // The && chain stops at the first failed write.
            bool written = WriteDword("", "LogLevel", 0) && WriteString(key, "Printer Name", r->queue) &&
                           WriteString(key, "Server Name", r->host) &&
                           WriteDword(key + "\\Timeouts", "CommandTimeout", 60) &&
                           WriteDword(key + "\\Timeouts", "DataTimeout", 60) &&
                           WriteDword(key, "TransferMode", kByteCountMode);
            LprLog("addDoc 10");
            result = written;
            error = written ? 0 : DWORD(ERROR_WRITE_FAULT);
        }
    }
    if (attached)
        AttachThreadInput(self, ownerThread, FALSE);
    LprLog("addDoc 11");
    char text[96];
    std::snprintf(text, sizeof text, "AddPort Return %d, AttachThreadError = %u\n", result, unsigned(attachError));
    DebugString(text);
    if (!result)
        SetLastError(error);
    return result;
}

BOOL ConfigurePort(LPSTR, HWND owner, LPSTR portName)
{
    DebugString("ConfigurePort\n");
    std::string name;
    {
        ListLock hold;
        // The name is copied under the lock, so the record is not touched once the lock is
        // released.
        LprPortRecord* r = FindPort(portName, true);
        if (r)
            name = PortName(*r);
    }
    if (name.empty()) {
        SetLastError(ERROR_UNKNOWN_PORT);
        return FALSE;
    }
    std::string key = PortKey(name);
    DWORD mode = ReadDword(key, "TransferMode", kStreamMode);
    // A cancelled dialog leaves the registry as it was and still returns TRUE; any nonzero mode is
    // stored as 1.
    if (RunConfigureDialog(owner, &mode) == IDOK && !WriteDword(key, "TransferMode", mode ? 1 : 0)) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

BOOL DeletePort(LPSTR, HWND, LPSTR portName)
{
    DebugString("DeletePort\n");
    if (Busy()) {
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    std::string name;
    {
        ListLock hold;
        // Exact-case lookup, unlike OpenPort and ConfigurePort.
        LprPortRecord* r = FindPort(portName, false);
        if (!r) {
            SetLastError(ERROR_UNKNOWN_PORT);
            return FALSE;
        }
        if (r->held) {  // a job between its start and its finish uses the record
            SetLastError(ERROR_BUSY);
            return FALSE;
        }
        name = PortName(*r);
        if (r->opens > 0) {
            r->retired = true;  // freed when the spooler closes its handle
        } else {
            for (LprPortRecord** n = &M().ports; *n; n = &(*n)->next)
                if (*n == r) {
                    *n = r->next;
                    break;
                }
            delete r;
        }
    }
    std::string key = M().registryRoot + "\\" + PortKey(name);
    // The Timeouts subkey goes first, since RegDeleteKey does not remove a key that has subkeys;
    // neither result is checked.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, (key + "\\Timeouts").c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
    return TRUE;
}

}  // namespace

extern "C" {

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        M().instance = instance;
    if (reason == DLL_PROCESS_DETACH) {
        // The locks exist only once InitializeMonitorEx has run.
        if (M().locksReady) {
            FreeAll(false);
            DeleteCriticalSection(&M().lock);
            DeleteCriticalSection(&M().listLock);
        }
        if (M().lister)
            FreeLibrary(M().lister);
        DestroyMonitor();
    }
    return TRUE;
}

// May run more than once: the locks are made once, held and open records are retired rather than
// freed, and LoadPorts revives the ones still in the registry.
BOOL InitializeMonitorEx(LPSTR registryRoot, LPMONITOR table)
{
    if (!registryRoot || !table) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!M().locksReady) {
        InitializeCriticalSection(&M().lock);
        InitializeCriticalSection(&M().listLock);
        M().locksReady = true;
    }
    FreeAll(true);
    // M().lock keeps job starts out while the root changes and the list is rebuilt.
    EnterCriticalSection(&M().lock);
    M().registryRoot = registryRoot;
    LoadPorts();
    *table = MONITOR{};
    table->pfnEnumPorts = EnumPorts;
    table->pfnOpenPort = OpenPort;
    table->pfnStartDocPort = StartDocPort;
    table->pfnWritePort = WritePort;
    table->pfnReadPort = ReadPort;
    table->pfnEndDocPort = EndDocPort;
    table->pfnClosePort = ClosePort;
    table->pfnAddPort = AddPort;
    table->pfnConfigurePort = ConfigurePort;
    table->pfnDeletePort = DeletePort;
    RemoveLeftoverSpoolFiles();
    LeaveCriticalSection(&M().lock);
    return TRUE;
}

extern const HXT_ORDINAL hxt_ordinal_table[] = {{1, "InitializeMonitorEx"}, {0, nullptr}};

}  // extern "C"
