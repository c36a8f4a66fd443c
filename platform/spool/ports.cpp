// Monitors and their ports: monitors are registry keys (their module in "Driver", their
// ports as subkeys of "Ports"); a monitor's module is loaded at the first use of one of its
// ports and stays loaded until it is deleted or the spooler shuts down.
#include "ports.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "resend.h"
#include "spool_control.h"
#include "win/kernel.h"
#include "win/module.h"
#include "win/registry.h"
#include "win/registry_keys.h"

namespace hxt::spool {

// One loaded monitor, owned by Ports::monitors through a unique_ptr; a Port's portMonitor,
// language and calls point into it, so those pointers stay valid until Unload erases the entry.
struct Monitor {
    std::string name;
    HMODULE module = nullptr;
    // Filled by the module's InitializeMonitorEx in Load; a null entry means the monitor lacks
    // that call, and each caller below checks for it.
    MONITOR table{};
};

// One per port name, made by PortNamed and never erased from the map, so a Port* handed out stays
// valid while the process runs; openLock serializes opening and closing.
struct Port {
    std::string name;
    std::mutex openLock;
    // Jobs on the port: the jobs programs write, and a job the spooler sends again, which
    // has the port to itself.
    std::mutex jobsLock;
    std::condition_variable jobsChanged;
    // Counts BeginLiveJob calls not yet matched by EndLiveJob; several program jobs may be on a
    // port at once, but none while resending is true.
    int liveJobs = 0;
    bool resending = false;
    bool open = false;
    // Valid only while open is true; ClosePortNow resets both.
    HANDLE handle = nullptr;
    Monitor* portMonitor = nullptr;
    Monitor* language = nullptr;
    // Every call on an open port goes through this table, which OpenPrinterPort sets to the
    // language monitor's table only when that monitor has OpenPortEx.
    const MONITOR* calls = nullptr;  // the language monitor's table when stacked
};

}  // namespace hxt::spool

namespace {

using hxt::spool::Monitor;
using hxt::spool::Port;
using hxt::registry::SubKeyNames;

// `lock` guards both maps and the entries' open flags as read by MonitorInUse; it is never held
// across a call into a monitor.
struct Ports {
    std::mutex lock;
    // Held across a monitor's whole load: a module is set up (InitializeMonitorEx) once per
    // process, never a second time by a thread that raced the first.
    std::mutex loadLock;
    std::map<std::string, std::unique_ptr<Monitor>> monitors;
    std::map<std::string, std::unique_ptr<Port>> ports;
};

Ports& P()
{
    // Made on first use and never deleted, so it stays usable during static destruction.
    static Ports* p = new Ports;
    return *p;
}

std::string ReadString(HKEY key, const char* name)
{
    // Zeroed, with one byte kept back from `size`, so the text stays NUL-terminated even when the
    // stored value has no terminator; a missing value or one of 1024 bytes or more gives "".
    char text[1024] = {};
    DWORD size = sizeof text - 1;
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS)
        return "";
    return text;
}

// E.g. "Foo" becomes kMonitorsKey followed by "\Foo".
std::string MonitorKey(const std::string& monitor) { return std::string(hxt::spool::kMonitorsKey) + "\\" + monitor; }

// The monitor owning a port, "" for none.
std::string OwnerOf(const std::string& port)
{
    // Monitors are tried in SubKeyNames order, so when two monitors list the same port, the first
    // one listed owns it.
    for (const std::string& m : SubKeyNames(HKEY_LOCAL_MACHINE, hxt::spool::kMonitorsKey)) {
        HKEY key = nullptr;
        std::string path = MonitorKey(m) + "\\Ports\\" + port;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
            RegCloseKey(key);
            return m;
        }
    }
    return "";
}

// Loads an installed monitor and fills its table; NULL with the last error set.
Monitor* Load(const std::string& name)
{
    // loadLock is taken before the cache check and held through InitializeMonitorEx, so a second
    // thread asking for the same monitor waits, then finds the first thread's entry.
    std::lock_guard loading(P().loadLock);
    {
        std::lock_guard hold(P().lock);
        auto it = P().monitors.find(name);
        if (it != P().monitors.end())
            return it->second.get();
    }
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, MonitorKey(name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        SetLastError(ERROR_UNKNOWN_PRINT_MONITOR);
        return nullptr;
    }
    std::string driver = ReadString(key, "Driver");
    RegCloseKey(key);
    // An empty or missing Driver value is reported like a module that failed to load.
    HMODULE module = driver.empty() ? nullptr : LoadLibraryA(driver.c_str());
    if (!module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto init = hxt::module::ProcAs<PFN_INITIALIZEMONITOREX>(GetProcAddress(module, "InitializeMonitorEx"));
    auto m = std::make_unique<Monitor>();
    m->name = name;
    m->module = module;
    std::string root = MonitorKey(name);
    // The key path is passed as a writable buffer because the monitor's entry point takes a
    // non-const string.
    if (!init || !init(root.data(), &m->table)) {
        // A failed InitializeMonitorEx that set no error is reported as
        // ERROR_UNKNOWN_PRINT_MONITOR; the module is freed before returning.
        DWORD e = init ? GetLastError() : ERROR_PROC_NOT_FOUND;
        FreeLibrary(module);
        SetLastError(e ? e : ERROR_UNKNOWN_PRINT_MONITOR);
        return nullptr;
    }
    std::lock_guard hold(P().lock);
    auto& slot = P().monitors[name];
    slot = std::move(m);
    return slot.get();
}

// Finds or creates the port's entry under the map lock; the entry starts closed.
Port* PortNamed(const std::string& name)
{
    std::lock_guard hold(P().lock);
    auto& slot = P().ports[name];
    if (!slot) {
        slot = std::make_unique<Port>();
        slot->name = name;
    }
    return slot.get();
}

bool MonitorInUse(const std::string& monitor)
{
    std::lock_guard hold(P().lock);
    // Only open ports count, and a language monitor only when it was stacked, so a monitor whose
    // ports are all closed can be deleted.
    for (auto& [name, port] : P().ports)
        if (port->open && ((port->portMonitor && port->portMonitor->name == monitor) ||
                           (port->language && port->language->name == monitor)))
            return true;
    return false;
}

void ClosePortNow(Port& port)
{
    // openLock keeps this from running alongside OpenPrinterPort on the same port; closing goes
    // through `calls`, so a stacked language monitor closes its own handle.
    std::lock_guard hold(port.openLock);
    if (!port.open)
        return;
    if (port.calls->pfnClosePort)
        port.calls->pfnClosePort(port.handle);
    port.open = false;
    port.handle = nullptr;
}

void Unload(const std::string& monitor)
{
    std::lock_guard loading(P().loadLock);
    std::unique_ptr<Monitor> m;
    {
        std::lock_guard hold(P().lock);
        auto it = P().monitors.find(monitor);
        if (it == P().monitors.end())
            return;
        // The entry leaves the map under `lock`, and the module is freed after that lock is
        // released.
        m = std::move(it->second);
        P().monitors.erase(it);
    }
    FreeLibrary(m->module);
}

// Lays out records with their strings behind them (two-call sizing).
struct Layout {
    // Bytes per record; FillRecords also places each row's extra DWORD fields in this space.
    size_t fixed;
    std::vector<std::vector<std::string>> rows;
    size_t Size() const
    {
        // E.g. fixed 8 with rows {"A"} and {"BC"}: 16 + 2 + 3 = 21 bytes.
        size_t n = fixed * rows.size();
        for (const auto& r : rows)
            for (const std::string& s : r)
                n += s.size() + 1;
        return n;
    }
};

}  // namespace

namespace hxt::spool {

Port* OpenPrinterPort(const std::string& printer, const std::string& portName, const std::string& languageMonitor,
                      DWORD* error)
{
    *error = 0;
    // No owner is not an error: NULL with *error 0 tells the caller the port name belongs to no
    // monitor.
    std::string owner = OwnerOf(portName);
    if (owner.empty())
        return nullptr;
    Port* port = PortNamed(portName);
    // Held across the monitor's open call, so each port is opened once, even when several jobs
    // start together.
    std::lock_guard hold(port->openLock);
    // An open port is returned as it is, whatever printer or language monitor this call names.
    if (port->open)
        return port;
    Monitor* pm = Load(owner);
    Monitor* lm = nullptr;
    if (pm && !languageMonitor.empty())
        lm = Load(languageMonitor);
    // *error takes the last error left by whichever Load failed.
    if (!pm || (!languageMonitor.empty() && !lm)) {
        *error = GetLastError();
        return nullptr;
    }
    // Copies, because the monitor entry points take writable strings.
    std::string name = portName, printerName = printer;
    HANDLE h = nullptr;
    BOOL ok;
    // A language monitor without OpenPortEx is loaded but not stacked: the port monitor is opened
    // directly.
    if (lm && lm->table.pfnOpenPortEx) {
        ok = lm->table.pfnOpenPortEx(name.data(), printerName.data(), &h, &pm->table);
        port->calls = &lm->table;
    } else {
        ok = pm->table.pfnOpenPort && pm->table.pfnOpenPort(name.data(), &h);
        port->calls = &pm->table;
    }
    if (!ok) {
        *error = GetLastError() ? GetLastError() : ERROR_UNKNOWN_PORT;
        return nullptr;
    }
    port->open = true;
    port->handle = h;
    port->portMonitor = pm;
    // `language` is recorded only when stacked, which is what MonitorInUse checks.
    port->language = lm && lm->table.pfnOpenPortEx ? lm : nullptr;
    return port;
}

void BeginLiveJob(Port* port)
{
    std::unique_lock hold(port->jobsLock);
    // Blocks while the spooler resends a job on this port; EndResend wakes it.
    port->jobsChanged.wait(hold, [port] { return !port->resending; });
    ++port->liveJobs;
}

void EndLiveJob(Port* port)
{
    std::lock_guard hold(port->jobsLock);
    --port->liveJobs;
    // Wakes threads waiting on jobsChanged; BeginResend does not wait and must be tried again.
    port->jobsChanged.notify_all();
}

bool BeginResend(Port* port)
{
    std::lock_guard hold(port->jobsLock);
    // Never waits: a resend is refused while any program job or another resend is on the port.
    if (port->liveJobs > 0 || port->resending)
        return false;
    port->resending = true;
    return true;
}

void EndResend(Port* port)
{
    std::lock_guard hold(port->jobsLock);
    port->resending = false;
    // Lets the program jobs held in BeginLiveJob go on.
    port->jobsChanged.notify_all();
}

BOOL StartDocOnPort(Port* port, const std::string& printer, DWORD jobId, DWORD level, LPBYTE docInfo)
{
    std::string name = printer;
    // The entry is taken from `calls`, so a stacked language monitor receives the document first;
    // a monitor without it fails with ERROR_NOT_SUPPORTED, as do the write and read calls below.
    if (!port->calls->pfnStartDocPort) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return port->calls->pfnStartDocPort(port->handle, name.data(), jobId, level, docInfo);
}

BOOL WriteToPort(Port* port, LPBYTE data, DWORD size, LPDWORD written)
{
    if (!port->calls->pfnWritePort) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return port->calls->pfnWritePort(port->handle, data, size, written);
}

BOOL ReadFromPort(Port* port, LPBYTE buffer, DWORD size, LPDWORD read)
{
    if (!port->calls->pfnReadPort) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return port->calls->pfnReadPort(port->handle, buffer, size, read);
}

namespace {
// Per thread, so a monitor's callback during EndDocOnPort sees only the job its own thread is
// ending, never one ended on another thread.
thread_local DWORD t_endingJob = 0;
thread_local bool t_abandoned = false;
}

BOOL EndDocOnPort(Port* port, DWORD jobId, bool abandoned)
{
    if (!port->calls->pfnEndDocPort) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // Set before the monitor call, so the callbacks the monitor makes during EndDocPort find the
    // job through JobEndingHere.
    t_endingJob = jobId;
    t_abandoned = abandoned;
    const BOOL ok = port->calls->pfnEndDocPort(port->handle);
    // Saved right after the call and restored after the resets, so the caller sees the monitor's
    // own error.
    const DWORD error = GetLastError();
    t_endingJob = 0;
    t_abandoned = false;
    SetLastError(error);
    return ok;
}

DWORD JobEndingHere(bool* abandoned)
{
    // Outside EndDocOnPort this answers 0, with *abandoned false.
    if (abandoned)
        *abandoned = t_endingJob && t_abandoned;
    return t_endingJob;
}

}  // namespace hxt::spool

namespace hxt::test {

bool AddPort(const std::string& port, const std::string& monitor)
{
    HKEY key = nullptr;
    // The port is a subkey of the monitor's Ports key; a port that exists already also counts as
    // added.
    std::string path = MonitorKey(monitor) + "\\Ports\\" + port;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

void ShutdownSpooler()
{
    // Resends stop first; each port is then closed, and each monitor then unloaded, with `lock`
    // held only while the lists are copied, because the monitor calls may call the spooler back.
    hxt::spool::StopResends();
    std::vector<Port*> ports;
    {
        std::lock_guard hold(P().lock);
        for (auto& [name, port] : P().ports)
            ports.push_back(port.get());
    }
    for (Port* port : ports)
        ClosePortNow(*port);
    std::vector<std::string> monitors;
    {
        std::lock_guard hold(P().lock);
        for (auto& [name, m] : P().monitors)
            monitors.push_back(name);
    }
    for (const std::string& m : monitors)
        Unload(m);
    // Port entries stay in the map, closed, so the next job on a port opens it again through
    // OpenPrinterPort.
    RestartSpooler();  // its next use starts it again, with the jobs it was to send
}

}  // namespace hxt::test

extern "C" {

BOOL AddMonitorA(LPSTR, DWORD level, LPBYTE info)
{
    if (level != 2 || !info) {
        // Only level 2 is accepted, since it carries the module name.
        SetLastError(level != 2 ? DWORD(ERROR_INVALID_LEVEL) : DWORD(ERROR_INVALID_PARAMETER));
        return FALSE;
    }
    auto* mi = reinterpret_cast<MONITOR_INFO_2A*>(info);
    // A backslash would make the name span more than one registry key.
    if (!mi->pName || !*mi->pName || !mi->pDLLName || !*mi->pDLLName || std::strchr(mi->pName, '\\')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, MonitorKey(mi->pName).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, &disposition) != ERROR_SUCCESS) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A key without a Driver value (e.g. one made by AddPort for this monitor) is taken over, and
    // only then given its Driver.
    if (!ReadString(key, "Driver").empty()) {
        RegCloseKey(key);
        SetLastError(ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
        return FALSE;
    }
    LSTATUS r = RegSetValueExA(key, "Driver", 0, REG_SZ, reinterpret_cast<const BYTE*>(mi->pDLLName),
                               DWORD(std::strlen(mi->pDLLName) + 1));
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) {
        SetLastError(DWORD(r));
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteMonitorA(LPSTR, LPSTR, LPSTR monitorName)
{
    if (!monitorName || !*monitorName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string name = monitorName;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, MonitorKey(name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        SetLastError(ERROR_UNKNOWN_PRINT_MONITOR);
        return FALSE;
    }
    RegCloseKey(key);
    // Only a monitor with an open port is refused; its loaded module is freed next.
    if (MonitorInUse(name)) {
        SetLastError(ERROR_PRINT_MONITOR_IN_USE);
        return FALSE;
    }
    Unload(name);
    // Each port subkey and then Ports is deleted before the monitor's key, since a key with
    // subkeys cannot be deleted this way; only the last deletion's failure is reported.
    for (const std::string& port : SubKeyNames(HKEY_LOCAL_MACHINE, MonitorKey(name) + "\\Ports"))
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, (MonitorKey(name) + "\\Ports\\" + port).c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, (MonitorKey(name) + "\\Ports").c_str());
    if (RegDeleteKeyA(HKEY_LOCAL_MACHINE, MonitorKey(name).c_str()) != ERROR_SUCCESS) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

// Writes records of `fixed` bytes whose fields are the rows' strings (as LPSTR) followed by
// `extra` DWORD fields, each row's strings behind all records.
static BOOL FillRecords(const Layout& layout, const std::vector<std::vector<DWORD>>& extras, LPBYTE buffer,
                        DWORD size, LPDWORD needed, LPDWORD returned)
{
    // *needed is set even when the buffer is short, for the caller's second call.
    size_t need = layout.Size();
    if (needed)
        *needed = DWORD(need);
    if (returned)
        *returned = 0;
    if (!buffer || size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memset(buffer, 0, need);
    // The strings follow all the records; e.g. three 24-byte records put the first string at
    // offset 72.
    char* text = reinterpret_cast<char*>(buffer + layout.fixed * layout.rows.size());
    for (size_t i = 0; i < layout.rows.size(); ++i) {
        BYTE* record = buffer + i * layout.fixed;
        size_t at = 0;
        for (const std::string& s : layout.rows[i]) {
            std::memcpy(text, s.c_str(), s.size() + 1);
            // The record's next field gets the address of the string just copied into the buffer.
            std::memcpy(record + at, &text, sizeof text);
            text += s.size() + 1;
            at += sizeof(char*);
        }
        // Extras are matched to rows by index; a row without extras keeps zeros from the memset.
        if (i < extras.size())
            for (DWORD v : extras[i]) {
                std::memcpy(record + at, &v, sizeof v);
                at += sizeof v;
            }
    }
    if (returned)
        *returned = DWORD(layout.rows.size());
    return TRUE;
}

BOOL EnumMonitorsA(LPSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned)
{
    if (level != 1 && level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    Layout layout{level == 1 ? sizeof(MONITOR_INFO_1A) : sizeof(MONITOR_INFO_2A), {}};
    for (const std::string& m : SubKeyNames(HKEY_LOCAL_MACHINE, hxt::spool::kMonitorsKey)) {
        if (level == 1) {
            layout.rows.push_back({m});
            continue;
        }
        HKEY key = nullptr;
        std::string driver;
        // A monitor whose key cannot be read is listed with an empty driver.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, MonitorKey(m).c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
            driver = ReadString(key, "Driver");
            RegCloseKey(key);
        }
        // Level 2 fields are name, environment and DLL name; the environment is always "Windows
        // 4.0".
        layout.rows.push_back({m, "Windows 4.0", driver});
    }
    return FillRecords(layout, {}, buffer, size, needed, returned);
}

// The port types a monitor gives its ports through its own EnumPorts (level 2); none when
// it cannot be loaded or lists no ports.
static std::map<std::string, DWORD> MonitorPortTypes(const std::string& monitor)
{
    std::map<std::string, DWORD> types;
    // Loading here keeps the monitor loaded, so a level-2 EnumPortsA loads every installed
    // monitor.
    Monitor* m = Load(monitor);
    if (!m || !m->table.pfnEnumPorts)
        return types;
    DWORD needed = 0, returned = 0;
    m->table.pfnEnumPorts(nullptr, 2, nullptr, 0, &needed, &returned);
    // The sizing call's result is capped at 1 MiB before being trusted.
    if (needed == 0 || needed > (1u << 20))
        return types;
    std::vector<BYTE> buffer(needed);
    if (!m->table.pfnEnumPorts(nullptr, 2, buffer.data(), needed, &needed, &returned))
        return types;
    // A count larger than the buffer can hold is clamped, so reading never runs past the buffer.
    returned = std::min<DWORD>(returned, needed / sizeof(PORT_INFO_2A));
    const auto* ports = reinterpret_cast<const PORT_INFO_2A*>(buffer.data());
    for (DWORD i = 0; i < returned; ++i)
        if (ports[i].pPortName)
            types[ports[i].pPortName] = ports[i].fPortType;
    return types;
}

BOOL EnumPortsA(LPSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned)
{
    if (level != 1 && level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    Layout layout{level == 1 ? sizeof(PORT_INFO_1A) : sizeof(PORT_INFO_2A), {}};
    std::vector<std::vector<DWORD>> extras;
    for (const std::string& m : SubKeyNames(HKEY_LOCAL_MACHINE, hxt::spool::kMonitorsKey)) {
        // Port types are asked of the monitors only at level 2, where the records have a type
        // field.
        const std::map<std::string, DWORD> types = level == 2 ? MonitorPortTypes(m) : std::map<std::string, DWORD>{};
        for (const std::string& port : SubKeyNames(HKEY_LOCAL_MACHINE, MonitorKey(m) + "\\Ports")) {
            if (level == 1) {
                layout.rows.push_back({port});
                continue;
            }
            // Strings for pPortName, pMonitorName and pDescription, e.g. port "LPT1:" of monitor
            // "Foo" is described as "Foo port".
            layout.rows.push_back({port, m, m + " port"});
            auto type = types.find(port);
            // fPortType and Reserved; a port the monitor's own list lacks is reported as writable
            // and readable.
            extras.push_back({type != types.end() ? type->second : DWORD(PORT_TYPE_WRITE | PORT_TYPE_READ), 0});
        }
    }
    return FillRecords(layout, extras, buffer, size, needed, returned);
}

}  // extern "C"
