// The monitor's state, its registry settings, its private folder and the trace log.
#include <cstdio>
#include <cstring>

#include "lprmon.h"
#include "win/file.h"
#include "win/registry.h"
#include "win/sysinfo.h"
#include "win/user.h"
#include "win/winhook.h"

namespace lprmon {

// Made on the first call to M and deleted by DestroyMonitor; a call to M after that makes a new,
// empty one.
static Monitor* g_monitor = nullptr;

Monitor& M()
{
    if (!g_monitor)
        g_monitor = new Monitor;
    return *g_monitor;
}

void DestroyMonitor()
{
    delete g_monitor;
    g_monitor = nullptr;
}

// Host and queue are joined by "@" and upper-cased, so "lp1" and "raw" give "LP1@RAW".
std::string PortName(const LprPortRecord& r)
{
    std::string name = r.host + "@" + r.queue;
    CharUpperBuffA(name.data(), DWORD(name.size()));
    return name;
}

// Retired records are skipped. The name is compared with the upper-cased port name, so without
// ignoreCase only an already upper-case name can match.
LprPortRecord* FindPort(const char* name, bool ignoreCase)
{
    if (!name)
        return nullptr;
    std::string wanted = name;
    if (ignoreCase)
        CharUpperBuffA(wanted.data(), DWORD(wanted.size()));
    for (LprPortRecord* r = M().ports; r; r = r->next)
        if (!r->retired && PortName(*r) == wanted)
            return r;
    return nullptr;
}

namespace {

// The record a handle names; the list lock is held by the caller.
LprPortRecord** Link(HANDLE h)
{
    // Returns the link that points at the record rather than the record, so a caller can unlink
    // it; the handle is the record's own address.
    LprPortRecord** n = &M().ports;
    while (*n && *n != h)
        n = &(*n)->next;
    return *n ? n : nullptr;
}

// Frees a retired record that nothing uses any more; the list lock is held by the caller.
void FreeIfUnused(LprPortRecord** link)
{
    LprPortRecord* r = *link;
    // A record is freed only when it is retired, held by no job and opened by no handle, so
    // whichever of ReleasePort or ClosedPort drops its last use frees it.
    if (!r->retired || r->held || r->opens > 0)
        return;
    *link = r->next;
    delete r;
}

template <typename F>
LprPortRecord* WithRecord(HANDLE h, F change)
{
    // Before the locks are ready, or for a null handle, no record is looked up.
    if (!M().locksReady || !h)
        return nullptr;
    EnterCriticalSection(&M().listLock);
    LprPortRecord** link = Link(h);
    LprPortRecord* r = link ? *link : nullptr;
    // A change that returns false makes the result null even though the record exists; after a
    // change that freed the record, the result is only compared with null, as ClosedPort does.
    if (r && !change(link))
        r = nullptr;
    LeaveCriticalSection(&M().listLock);
    return r;
}

}  // namespace

LprPortRecord* RecordOf(HANDLE h)
{
    return WithRecord(h, [](LprPortRecord**) { return true; });
}

LprPortRecord* HoldPort(HANDLE h)
{
    // A port that was deleted (or is gone from the registry) starts no job; its open handle
    // only lets a running job end.
    return WithRecord(h, [](LprPortRecord** link) {
        // A held record is already running a job, so a second HoldPort on the same port fails
        // until ReleasePort.
        if ((*link)->retired || (*link)->held)
            return false;
        (*link)->held = true;
        return true;
    });
}

void ReleasePort(LprPortRecord* r)
{
    WithRecord(r, [](LprPortRecord** link) {
        (*link)->held = false;
        FreeIfUnused(link);
        return true;
    });
}

bool ClosedPort(HANDLE h)
{
    return WithRecord(h, [](LprPortRecord** link) {
               // A handle with no opens left counts as not closed, so a repeated close returns
               // false.
               if ((*link)->opens == 0)
                   return false;
               --(*link)->opens;
               FreeIfUnused(link);
               return true;
           }) != nullptr;
}

std::string PortKey(const std::string& port) { return "Ports\\" + port; }

static std::string KeyPath(const std::string& sub)
{
    // An empty subkey gives the root key itself; any other subkey is appended after a backslash.
    return sub.empty() ? M().registryRoot : M().registryRoot + "\\" + sub;
}

DWORD ReadDword(const std::string& sub, const char* value, DWORD fallback)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyPath(sub).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return fallback;
    DWORD data = 0, type = 0, size = sizeof data;
    LSTATUS r = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    RegCloseKey(key);
    // A missing key or value, another type, or a size other than four bytes all give the fallback.
    return r == ERROR_SUCCESS && type == REG_DWORD && size == sizeof data ? data : fallback;
}

static bool WriteValue(const std::string& sub, const char* value, DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, KeyPath(sub).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    LSTATUS r = RegSetValueExA(key, value, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

bool WriteDword(const std::string& sub, const char* value, DWORD data)
{
    return WriteValue(sub, value, REG_DWORD, &data, sizeof data);
}

bool WriteString(const std::string& sub, const char* value, const std::string& data)
{
    // The size counts the terminating NUL that REG_SZ data carry.
    return WriteValue(sub, value, REG_SZ, data.c_str(), DWORD(data.size() + 1));
}

void DebugString(const std::string& text) { WriteString("", "DebugString", text); }

std::string PrivateFolder()
{
    char temp[MAX_PATH] = {};
    DWORD n = GetTempPathA(sizeof temp, temp);
    std::string folder(temp, n < sizeof temp ? n : 0);
    while (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    folder += "\\LPRMON";
    CreateDirectoryA(folder.c_str(), nullptr);  // an existing folder is fine
    return folder;
}

bool IsSpoolFileName(const std::string& name)
{
    // Accepts only digits followed by ".tmp", with at least five digits: "12345.tmp" passes, while
    // "1234.tmp" and "12a45.tmp" do not.
    if (name.size() < 9 || name.compare(name.size() - 4, 4, ".tmp") != 0)
        return false;
    for (size_t i = 0; i + 4 < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

void RemoveLeftoverSpoolFiles()
{
    std::string folder = PrivateFolder();
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\*.tmp").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsSpoolFileName(found.cFileName))
            DeleteFileA((folder + "\\" + found.cFileName).c_str());
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

void BuildLogPath()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char name[32];
    // Month, day and hour are written without padding: March 5 at 14:00 gives LP3514.log.
    std::snprintf(name, sizeof name, "\\LP%d%d%d.log", now.wMonth, now.wDay, now.wHour);
    std::string path = PrivateFolder() + name;
    EnterCriticalSection(&M().listLock);
    M().logPath = path;
    LeaveCriticalSection(&M().listLock);
}

void LprLog(const char* line)
{
    // LogLevel is read for every line, so logging follows the registry without a restart. The list
    // lock guards the path, so nothing is logged before the locks exist.
    if (!M().locksReady || !ReadDword("", "LogLevel", 0))
        return;
    EnterCriticalSection(&M().listLock);
    if (M().logPath.empty())  // no port opened yet: the log of this hour
        BuildLogPath();
    std::string path = M().logPath;
    LeaveCriticalSection(&M().listLock);
    // The folder is the monitor's own; the log is made new there or appended to.
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        f = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    SetFilePointer(f, 0, nullptr, FILE_END);
    std::string text = std::string(line) + "\r\n";
    DWORD written = 0;
    WriteFile(f, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(f);
}

std::string LoadText(UINT id, int size)
{
    std::string buf(size_t(size), '\0');
    int n = LoadStringA(M().instance, id, buf.data(), size);
    // LoadStringA returns the characters copied, or 0 when the string is missing, so a missing
    // resource gives an empty text.
    buf.resize(n > 0 ? size_t(n) : 0);
    return buf;
}

void ShowError(HWND owner, UINT id, const char* arg)
{
    std::string pattern = LoadText(id, 256), caption = LoadText(300, 64);
    char text[512];
    std::snprintf(text, sizeof text, "%s", pattern.c_str());
    if (arg) {
        std::string out;
        size_t at = pattern.find("%s");
        // Only the first "%s" takes the argument, and a pattern without one is shown unchanged;
        // the buffer cuts the result to 511 bytes.
        out = at == std::string::npos ? pattern : pattern.substr(0, at) + arg + pattern.substr(at + 2);
        std::snprintf(text, sizeof text, "%s", out.c_str());
    }
    MessageBoxA(owner, text, caption.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace lprmon
