// System folders, version, the session, short names, folders, plain copies and file times.
#include "win/sysinfo.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "setup_control.h"
#include "system_control.h"
#include "setup_internal.h"
#include "win/kernel.h"
#include "win/sandbox.h"
#include "win/security.h"

namespace hxt::setup {
namespace {

// exits records the flags of every ExitWindowsEx call, refused ones too, and refuse makes those
// calls fail. current is the folder that GetCurrentDirectoryA reports.
struct SessionState {
    std::mutex lock;
    std::vector<UINT> exits;
    bool refuse = false;
    std::string current;  // the current folder; "" until first asked
};

SessionState& S()
{
    static auto* s = new SessionState;
    return *s;
}

UINT Deliver(const std::string& text, LPSTR buffer, UINT size)
{
    // When the buffer is missing or short, this returns the size needed, NUL included; otherwise
    // it returns the length copied, without the NUL. For C:\WINDOWS, size 10 gives 11 and size 11
    // gives 10.
    if (!buffer || size < text.size() + 1)
        return UINT(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return UINT(text.size());
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

}  // namespace

std::string WindowsFolder() { return "C:\\WINDOWS"; }

// A program started in a folder inside the sandbox has it as its current folder; C:\ otherwise.
std::string StartFolder()
{
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return "C:\\";
    std::string here = cwd, root = hxt::sandbox::Root();
    char resolved[4096];
    // The root is resolved through links so that it can be compared with getcwd's result.
    if (realpath(root.c_str(), resolved))
        root = resolved;
    // The working folder must be the root, then a '/', then more. Example: root /s and here
    // /s/c/GAMES/X give rest c/GAMES/X.
    if (here.size() < root.size() + 2 || here.compare(0, root.size(), root) != 0 || here[root.size()] != '/')
        return "C:\\";
    std::string rest = here.substr(root.size() + 1);
    char drive = rest[0];
    // The first part must be a lone letter naming the drive, so /s/cd gives C:\.
    if (!((drive >= 'a' && drive <= 'z') || (drive >= 'A' && drive <= 'Z')) || (rest.size() > 1 && rest[1] != '/'))
        return "C:\\";
    std::string folder = std::string(1, Upper(drive)) + ":\\";
    // From index 2 on, slashes turn into backslashes: the example becomes C:\GAMES\X, and /s/d
    // alone gives D:\.
    for (size_t i = 2; i < rest.size(); ++i)
        folder += rest[i] == '/' ? '\\' : rest[i];
    while (folder.size() > 3 && folder.back() == '\\')
        folder.pop_back();
    return folder;
}
std::string SystemFolder()
{
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    // A failed version query counts as NT, giving SYSTEM32.
    const bool nt = !GetVersionExA(&info) || info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    return nt ? "C:\\WINDOWS\\SYSTEM32" : "C:\\WINDOWS\\SYSTEM";
}

std::string HostPath(LPCSTR windowsPath)
{
    if (!windowsPath || !*windowsPath)
        return "";
    return hxt::sandbox::MapPath(std::string(windowsPath));
}

bool ReadHostFile(const std::string& host, std::vector<BYTE>* out)
{
    FILE* f = std::fopen(host.c_str(), "rb");
    if (!f)
        return false;
    out->clear();
    BYTE buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out->insert(out->end(), buf, buf + n);
    // A read error gives false even if out already holds some bytes.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Writes a new file beside the target and renames it into place.
bool WriteHostFile(const std::string& host, const BYTE* data, size_t size)
{
    // A file marked in use is refused before anything is written.
    if (hxt::sandbox::InUse(host)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    }
    if (hxt::sandbox::FileStepFails()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    hxt::sandbox::MakeParents(host);
    // The data goes to host plus ".hxtnew" and replaces the target only by rename. On any failure
    // the temporary file is removed and the old file stays as it was.
    std::string tmp = host + ".hxtnew";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        return false;
    }
    bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
    ok = (std::fclose(f) == 0) && ok;
    // A file written again keeps its mode; a new one has the mode the umask gives.
    struct stat old {};
    if (ok && stat(host.c_str(), &old) == 0)
        ok = chmod(tmp.c_str(), old.st_mode & 07777) == 0;
    if (!ok || std::rename(tmp.c_str(), host.c_str()) != 0) {
        std::remove(tmp.c_str());
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

}  // namespace hxt::setup

using namespace hxt::setup;

namespace hxt::setup::test {

void SetWindowsVersion(DWORD major, DWORD minor, DWORD build, const std::string& csd, DWORD platform)
{
    // Windows 95 and 98 report the version in the build number's high word.
    const DWORD reported = platform == VER_PLATFORM_WIN32_WINDOWS ? (major << 24 | minor << 16 | (build & 0xFFFF)) : build;
    // Example: version 4.10 build 1998 on the Windows platform reports 0x040A07CE.
    hxt::test::SetWindowsVersionNumbers(major, minor, reported, platform, csd);
}

const std::vector<UINT>& ExitWindowsRequests() { return S().exits; }
void RefuseExitWindows(bool refuse) { S().refuse = refuse; }

void SetFileInUse(const std::string& windowsPath, bool inUse)
{
    hxt::sandbox::SetInUse(hxt::sandbox::MapPath(windowsPath), inUse);
}

void Reset()
{
    // Reset returns to version 4.0 build 950 and clears the drives, the exit requests and the
    // refusal.
    SetWindowsVersion(4, 0, 950, "");
    ResetDrives();
    std::lock_guard g(S().lock);
    S().exits.clear();
    S().refuse = false;
    S().current.clear();  // from the working folder when first asked
}

}  // namespace hxt::setup::test

extern "C" {

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) { return Deliver(WindowsFolder(), buffer, size); }
UINT GetSystemDirectoryA(LPSTR buffer, UINT size) { return Deliver(SystemFolder(), buffer, size); }

BOOL ExitWindowsEx(UINT flags, DWORD)
{
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    bool nt = GetVersionExA(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_NT;
    std::lock_guard g(S().lock);
    // The request is recorded before any check, so refused calls are listed too.
    S().exits.push_back(flags);
    // Windows NT ends or restarts the system only for a process holding the shutdown privilege.
    if (nt && (flags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF)) && !hxt::kernel::PrivilegeEnabled("SeShutdownPrivilege")) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return FALSE;
    }
    // Refusal applies to any flags on any platform and is checked after the privilege.
    if (S().refuse) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer)
{
    std::string f;
    {
        std::lock_guard g(S().lock);
        // The first query fixes the folder from StartFolder; later changes of the host working
        // folder are not followed.
        if (S().current.empty())
            S().current = hxt::setup::StartFolder();
        f = S().current;
    }
    if (!buffer || size < f.size() + 1)
        return DWORD(f.size() + 1);
    std::memcpy(buffer, f.c_str(), f.size() + 1);
    return DWORD(f.size());
}

BOOL SetCurrentDirectoryA(LPCSTR path)
{
    DWORD a = path ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
    // Needs an existing directory given with a drive letter and colon; a relative path is refused
    // even when it exists.
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || std::strlen(path) < 3 || path[1] != ':') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string f = path;
    while (f.size() > 3 && f.back() == '\\')
        f.pop_back();
    std::lock_guard g(S().lock);
    S().current = f;
    return TRUE;
}

DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size)
{
    if (!longPath || !*longPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string path = longPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    // Only absolute drive paths are accepted, with '/' read as '\'. The drive letter is
    // upper-cased.
    if (path.size() < 3 || path[1] != ':' || path[2] != '\\') {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    path[0] = Upper(path[0]);
    // out collects the short path, and longSoFar the long Windows path walked so far. host is the
    // host path of the current parent folder, which ShortName looks in.
    std::string out = path.substr(0, 3), longSoFar = out, host = hxt::sandbox::MapPath(out);
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    size_t pos = 3;
    while (pos < path.size()) {
        size_t next = path.find('\\', pos);
        std::string part = path.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        pos = next == std::string::npos ? path.size() : next + 1;
        // Empty parts from doubled backslashes are skipped.
        if (part.empty())
            continue;
        longSoFar += part;
        std::string hostNext = hxt::sandbox::MapPath(longSoFar);
        longSoFar += "\\";
        struct stat st {};
        // Every part must exist, so asking for the short name of a missing file is an error.
        if (stat(hostNext.c_str(), &st) != 0) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        // ShortName gets the part's name as it appears in the mapped host path.
        std::string real = hostNext.substr(hostNext.rfind('/') + 1);
        out += hxt::sandbox::ShortName(host, real);
        // A backslash follows each part but the last, which keeps one only when the input ended
        // with one.
        if (pos < path.size() || path.back() == '\\')
            out += "\\";
        host = hostNext;
    }
    return Deliver(out, shortPath, size);
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES)
{
    std::string host = HostPath(path);
    if (host.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    // errno picks the error: an existing path gives ERROR_ALREADY_EXISTS, a missing parent gives
    // ERROR_PATH_NOT_FOUND, and anything else gives access denied.
    if (hxt::sandbox::FileStepFails() || mkdir(host.c_str(), 0777) != 0) {
        SetLastError(errno == EEXIST   ? DWORD(ERROR_ALREADY_EXISTS)
                     : errno == ENOENT ? DWORD(ERROR_PATH_NOT_FOUND)
                                       : DWORD(ERROR_ACCESS_DENIED));
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR path)
{
    std::string host = HostPath(path);
    if (host.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    if (hxt::sandbox::FileStepFails()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (rmdir(host.c_str()) != 0) {
        // POSIX lets rmdir report a non-empty folder as ENOTEMPTY or EEXIST, so both map to
        // ERROR_DIR_NOT_EMPTY.
        SetLastError(errno == ENOENT                        ? DWORD(ERROR_PATH_NOT_FOUND)
                     : errno == ENOTEMPTY || errno == EEXIST ? DWORD(ERROR_DIR_NOT_EMPTY)
                     : errno == ENOTDIR                      ? DWORD(ERROR_DIRECTORY)
                                                             : DWORD(ERROR_ACCESS_DENIED));
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileAttributesExA(LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID info)
{
    std::string host = HostPath(path);
    struct stat st {};
    if (!info || level != GetFileExInfoStandard) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (host.empty() || stat(host.c_str(), &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    auto toFileTime = [](const timespec& t) {
        // FILETIME counts 100 ns ticks from 1601, and 11644473600 is the number of seconds from
        // 1601 to 1970. So tv_sec 0 gives 116444736000000000.
        uint64_t v = (uint64_t(t.tv_sec) + 11644473600ull) * 10000000ull + uint64_t(t.tv_nsec) / 100;
        return FILETIME{DWORD(v), DWORD(v >> 32)};
    };
    auto* d = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
    // Only the directory bit is derived; any other file reports FILE_ATTRIBUTE_NORMAL.
    d->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    // Creation time is filled from st_ctim, the last status change.
    d->ftCreationTime = toFileTime(st.st_ctim);
    d->ftLastAccessTime = toFileTime(st.st_atim);
    d->ftLastWriteTime = toFileTime(st.st_mtim);
    d->nFileSizeHigh = DWORD(uint64_t(st.st_size) >> 32);
    d->nFileSizeLow = DWORD(st.st_size);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localTime)
{
    if (!fileTime || !localTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint64_t v = uint64_t(fileTime->dwHighDateTime) << 32 | fileTime->dwLowDateTime;
    // Unix seconds serve only to ask for the UTC offset in force at that instant. The offset,
    // scaled to ticks, is added to the full value so the sub-second ticks survive.
    time_t secs = time_t(v / 10000000ull) - time_t(11644473600ll);
    tm local{};
    localtime_r(&secs, &local);
    int64_t offset = int64_t(local.tm_gmtoff) * 10000000ll;
    v = uint64_t(int64_t(v) + offset);
    *localTime = FILETIME{DWORD(v), DWORD(v >> 32)};
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime)
{
    if (!fileTime || !systemTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Milliseconds come from the ticks: v/10000 counts whole milliseconds, and %1000 keeps those
    // within the second.
    uint64_t v = uint64_t(fileTime->dwHighDateTime) << 32 | fileTime->dwLowDateTime;
    time_t secs = time_t(v / 10000000ull) - time_t(11644473600ll);
    tm t{};
    if (!gmtime_r(&secs, &t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *systemTime = SYSTEMTIME{WORD(t.tm_year + 1900), WORD(t.tm_mon + 1), WORD(t.tm_wday), WORD(t.tm_mday),
                             WORD(t.tm_hour), WORD(t.tm_min), WORD(t.tm_sec), WORD((v / 10000) % 1000)};
    return TRUE;
}

}  // extern "C"
