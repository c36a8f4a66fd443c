// The system's identity: version, computer and user names, the process's token and groups.
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "object.h"
#include "system_control.h"
#include "win/codepage.h"
#include "win/kernel.h"
#include "win/sandbox.h"
#include "win/security.h"
#include "win/sysinfo.h"

namespace {

struct Identity {
    hxt::test::WindowsVersion version = hxt::test::WindowsVersion::Win2000;
    // Each *Set flag makes its value override the live source; ResetSystemIdentity clears them
    // all.
    bool versionSet = false;  // by a test; otherwise the sandbox's machine setting holds
    bool versionUnreadable = false;
    bool numbersSet = false;  // a version given by its numbers, beside the four named ones
    DWORD major = 0, minor = 0, build = 0, platform = 0;
    std::string csd;
    bool computerSet = false;
    std::string computer;
    bool userSet = false;
    std::string user;
    bool adminSet = false;
    bool admin = false;
};

// Guards g_id. Readers take a copy through Current, so they never hold the lock while reading
// files or system calls.
std::mutex g_lock;
Identity g_id;

Identity Current()
{
    std::lock_guard hold(g_lock);
    return g_id;
}

// Which Windows the sandbox's machine is: "<root>/machine.ini", [Machine] Windows= one of
// 95, 98, NT4, 2000 (no file, or another value: Windows 2000).
hxt::test::WindowsVersion MachineVersion()
{
    // A missing file leaves the stream failed, so the loop does not run and Windows 2000 is
    // returned.
    std::ifstream in(hxt::sandbox::Root() + "/machine.ini");
    bool section = false;
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        line = start == std::string::npos ? std::string() : line.substr(start);
        if (!line.empty() && line[0] == '[') {
            // Section names match case-insensitively, and each header decides whether later keys
            // count.
            section = strcasecmp(line.c_str(), "[Machine]") == 0;
            continue;
        }
        size_t eq = line.find('=');
        if (!section || eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        // Removes leading blanks; when the value is all blanks, find_first_not_of returns npos and
        // min erases the whole value.
        value.erase(0, std::min(value.size(), value.find_first_not_of(" \t")));
        if (strcasecmp(key.c_str(), "Windows") != 0)
            continue;
        // The first Windows key in [Machine] decides. "95" and "98" must match exactly, while
        // "NT4" ignores case: "Windows = nt4" gives NT 4.0.
        if (value == "95")
            return hxt::test::WindowsVersion::Win95;
        if (value == "98")
            return hxt::test::WindowsVersion::Win98;
        if (strcasecmp(value.c_str(), "NT4") == 0)
            return hxt::test::WindowsVersion::Nt40;
        return hxt::test::WindowsVersion::Win2000;
    }
    return hxt::test::WindowsVersion::Win2000;
}

struct VersionRow {
    hxt::test::WindowsVersion version;
    DWORD major, minor, build, platform;
    const char* csd;
};
// Windows 95/98 keep the version in the high word of the build number.
const VersionRow kVersions[] = {
    {hxt::test::WindowsVersion::Nt40, 4, 0, 1381, VER_PLATFORM_WIN32_NT, "Service Pack 6"},
    {hxt::test::WindowsVersion::Win2000, 5, 0, 2195, VER_PLATFORM_WIN32_NT, "Service Pack 4"},
    {hxt::test::WindowsVersion::Win95, 4, 0, 0x040003B6, VER_PLATFORM_WIN32_WINDOWS, ""},
    {hxt::test::WindowsVersion::Win98, 4, 10, 0x040A07CE, VER_PLATFORM_WIN32_WINDOWS, " A "},
};

struct Version {
    DWORD major, minor, build, platform;
    std::string csd;
};

template <typename Info>
bool FillVersion(Info* info, Version* out)
{
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Checked in this order: a null info gives ERROR_INVALID_PARAMETER, a size mismatch
    // ERROR_INSUFFICIENT_BUFFER, and a test-made unreadable version ERROR_NOT_SUPPORTED.
    if (info->dwOSVersionInfoSize != sizeof(Info)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    Identity id = Current();
    if (id.versionUnreadable) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (id.numbersSet) {
        *out = Version{id.major, id.minor, id.build, id.platform, id.csd};
    } else {
        // Row 1 is the Windows 2000 row, used when the chosen version has no row of its own.
        const VersionRow* row = &kVersions[1];
        hxt::test::WindowsVersion version = id.versionSet ? id.version : MachineVersion();
        for (const VersionRow& r : kVersions)
            if (r.version == version)
                row = &r;
        *out = Version{row->major, row->minor, row->build, row->platform, row->csd};
    }
    info->dwMajorVersion = out->major;
    info->dwMinorVersion = out->minor;
    info->dwBuildNumber = out->build;
    info->dwPlatformId = out->platform;
    // The service-pack string is cleared here and written by each caller in its own character
    // width; csd carries the text out.
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return true;
}

std::string ComputerName()
{
    Identity id = Current();
    if (id.computerSet)
        return id.computer;
    char host[256] = {};
    // Passing one less than the buffer size keeps the zeroed last byte as a terminator. A failed
    // call or an empty name falls back to "LOCALHOST".
    if (gethostname(host, sizeof host - 1) != 0 || !host[0])
        std::strcpy(host, "LOCALHOST");
    // Keeps the host name up to its first dot, uppercased and cut to MAX_COMPUTERNAME_LENGTH:
    // "node1.local" gives "NODE1".
    std::string name(host, strcspn(host, "."));
    for (char& c : name)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (name.size() > MAX_COMPUTERNAME_LENGTH)
        name.resize(MAX_COMPUTERNAME_LENGTH);
    return name;
}

std::string UserName()
{
    Identity id = Current();
    if (id.userSet)
        return id.user;
    // Tries the password entry of the effective user, then the USER variable; an empty result
    // makes GetUserName fail with ERROR_NONE_MAPPED.
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return pw->pw_name;
    const char* env = std::getenv("USER");
    return env ? env : "";
}

bool IsAdministrator()
{
    Identity id = Current();
    // Without a test override, only the root user counts as an administrator.
    return id.adminSet ? id.admin : geteuid() == 0;
}

// Copies a name with the computer-name protocol (length on success, needed on overflow).
template <typename Char>
BOOL CopyName(const std::basic_string<Char>& name, Char* buffer, LPDWORD size, DWORD overflowError, bool countNul)
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD need = DWORD(name.size()) + 1;
    // For a five-character name, a size of 5 fails and sets it to 6. A size of 6 copies the name
    // and returns 5, or 6 when countNul is set, as GetUserName counts the terminator.
    if (!buffer || *size < need) {
        *size = need;
        SetLastError(overflowError);
        return FALSE;
    }
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    *size = countNul ? need : need - 1;
    return TRUE;
}

// The self process and its token behind handles.
struct SelfProcess : hxt::kernel::Object {};
struct Token : hxt::kernel::Object {
    // The access mask asked for at open; AdjustTokenPrivileges requires TOKEN_ADJUST_PRIVILEGES in
    // it.
    DWORD access = 0;
};

// The privileges the process has enabled; a process starts with none.
const char* const kPrivileges[] = {"SeShutdownPrivilege", "SeBackupPrivilege", "SeRestorePrivilege",
                                   "SeSecurityPrivilege", "SeDebugPrivilege"};
std::mutex g_privilegeLock;
// Process-wide and indexed like kPrivileges; the LUID of entry i is i + 19.
std::vector<bool> g_enabled(std::size(kPrivileges), false);

// The all-ones pointer, (HANDLE)-1, which GetCurrentProcess returns as on Windows.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(~uintptr_t(0));

bool IsSelf(HANDLE process)
{
    // The current process is named either by the pseudo-handle or by a handle from OpenProcess on
    // its own id.
    return process == kCurrentProcess || hxt::kernel::Get<SelfProcess>(process) != nullptr;
}

// A SID as bytes: revision 1, the count, the 6-byte authority, the sub-authorities.
std::vector<BYTE> MakeSid(BYTE authority, std::initializer_list<DWORD> subs)
{
    // Only the last authority byte is set, which is enough for authorities 1 and 5.
    // Sub-authorities are copied in host byte order, so two of them make a 16-byte SID.
    std::vector<BYTE> sid(8 + 4 * subs.size());
    sid[0] = 1;
    sid[1] = BYTE(subs.size());
    sid[7] = authority;
    size_t at = 8;
    for (DWORD s : subs) {
        std::memcpy(&sid[at], &s, 4);
        at += 4;
    }
    return sid;
}

struct Group {
    std::vector<BYTE> sid;
    DWORD attributes;
};

// The groups depend on the administrator test at call time. Administrators is present only for an
// administrator, and the logon SID carries this process's pid.
std::vector<Group> TokenGroupsOf()
{
    const DWORD on = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
    std::vector<Group> groups;
    groups.push_back({MakeSid(1, {SECURITY_WORLD_RID}), on});
    if (IsAdministrator())
        groups.push_back({MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}), on});
    groups.push_back({MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}), on});
    groups.push_back({MakeSid(5, {SECURITY_LOGON_IDS_RID, 0, DWORD(getpid())}), on | SE_GROUP_LOGON_ID});
    return groups;
}

size_t SidLength(const void* sid)
{
    // The length comes from the sub-authority count in byte 1: a count of 2 gives 16 bytes.
    return 8 + 4 * size_t(static_cast<const BYTE*>(sid)[1]);
}

bool SameSid(const void* a, const std::vector<BYTE>& b)
{
    return SidLength(a) == b.size() && std::memcmp(a, b.data(), b.size()) == 0;
}

struct Account {
    std::vector<BYTE> sid;
    const char* name;
    const char* domain;
    SID_NAME_USE use;
};

const std::vector<Account>& Accounts()
{
    // The logon SID from TokenGroupsOf has no entry here, so LookupAccountSidA reports it as
    // ERROR_NONE_MAPPED.
    static const auto* accounts = new std::vector<Account>{
        {MakeSid(1, {SECURITY_WORLD_RID}), "Everyone", "", SidTypeWellKnownGroup},
        {MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}), "Administrators", "BUILTIN", SidTypeAlias},
        {MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}), "Users", "BUILTIN", SidTypeAlias},
    };
    return *accounts;
}

}  // namespace

namespace hxt::test {

void SetWindowsVersion(WindowsVersion version)
{
    std::lock_guard hold(g_lock);
    // Clearing numbersSet lets a named version replace numbers set earlier; the reverse needs no
    // clearing, since numbers are checked first.
    g_id.version = version;
    g_id.versionSet = true;
    g_id.numbersSet = false;
}

void SetWindowsVersionNumbers(DWORD major, DWORD minor, DWORD build, DWORD platform, const std::string& csd)
{
    std::lock_guard hold(g_lock);
    g_id.numbersSet = true;
    g_id.major = major, g_id.minor = minor, g_id.build = build, g_id.platform = platform;
    // Cut to 127 characters so it fits szCSDVersion with its terminator.
    g_id.csd = csd.substr(0, 127);
}

void SetVersionUnreadable(bool unreadable)
{
    std::lock_guard hold(g_lock);
    g_id.versionUnreadable = unreadable;
}

void SetComputerName(const std::string& name)
{
    std::lock_guard hold(g_lock);
    g_id.computerSet = true;
    g_id.computer = name;
}

void SetUserName(const std::string& name)
{
    std::lock_guard hold(g_lock);
    g_id.userSet = true;
    g_id.user = name;
}

void SetAdministrator(bool member)
{
    std::lock_guard hold(g_lock);
    g_id.adminSet = true;
    g_id.admin = member;
}

void ResetSystemIdentity()
{
    {
        std::lock_guard hold(g_lock);
        // Restores every live source and also disables every privilege, under its own lock.
        g_id = Identity{};
    }
    std::lock_guard hold(g_privilegeLock);
    g_enabled.assign(g_enabled.size(), false);
}

}  // namespace hxt::test

namespace hxt::kernel {

bool PrivilegeEnabled(const char* name)
{
    std::lock_guard hold(g_privilegeLock);
    // Names match case-insensitively; an unknown name reports false.
    for (size_t i = 0; i < std::size(kPrivileges); ++i)
        if (strcasecmp(name, kPrivileges[i]) == 0)
            return g_enabled[i];
    return false;
}

}  // namespace hxt::kernel

extern "C" {

BOOL GetVersionExA(LPOSVERSIONINFOA info)
{
    Version v;
    if (!FillVersion(info, &v))
        return FALSE;
    // Copying at most size - 1 bytes leaves the terminator from FillVersion's memset in place.
    std::strncpy(info->szCSDVersion, v.csd.c_str(), sizeof info->szCSDVersion - 1);
    return TRUE;
}

BOOL GetVersionExW(LPOSVERSIONINFOW info)
{
    Version v;
    if (!FillVersion(info, &v))
        return FALSE;
    std::u16string csd = hxt::Utf8ToUtf16(v.csd).substr(0, 127);
    std::copy(csd.begin(), csd.end(), info->szCSDVersion);
    return TRUE;
}

DWORD GetVersion()
{
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info))
        return 0;
    // Windows 2000 (5.0, build 2195 = 0x893, NT) gives 0x08930005. Windows 98 (4.10, not NT) gives
    // 0x80000A04, with the build left out and the high bit set.
    DWORD v = (info.dwMajorVersion & 0xFF) | (info.dwMinorVersion & 0xFF) << 8;
    return info.dwPlatformId != VER_PLATFORM_WIN32_NT ? v | 0x80000000u : v | (info.dwBuildNumber & 0x7FFF) << 16;
}

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size)
{
    // The UTF-8 name is converted through UTF-16 into the ANSI code page, so its byte length can
    // differ from the UTF-8 one.
    return CopyName(hxt::Utf16ToCodePage(hxt::Utf8ToUtf16(ComputerName())), buffer, size, ERROR_BUFFER_OVERFLOW,
                    false);
}

BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size)
{
    return CopyName(hxt::Utf8ToUtf16(ComputerName()), buffer, size, ERROR_BUFFER_OVERFLOW, false);
}

BOOL GetUserNameA(LPSTR buffer, LPDWORD size)
{
    std::string name = UserName();
    if (name.empty()) {
        SetLastError(ERROR_NONE_MAPPED);
        return FALSE;
    }
    // Unlike the computer-name calls, the user-name calls count the terminator in the returned
    // size.
    return CopyName(hxt::Utf16ToCodePage(hxt::Utf8ToUtf16(name)), buffer, size, ERROR_INSUFFICIENT_BUFFER, true);
}

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size)
{
    std::string name = UserName();
    if (name.empty()) {
        SetLastError(ERROR_NONE_MAPPED);
        return FALSE;
    }
    return CopyName(hxt::Utf8ToUtf16(name), buffer, size, ERROR_INSUFFICIENT_BUFFER, true);
}

HANDLE GetCurrentProcess() { return kCurrentProcess; }

HANDLE OpenProcess(DWORD, BOOL, DWORD processId)
{
    // Only the current process can be opened, and each call makes a new object behind a new
    // handle.
    if (processId != GetCurrentProcessId()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return hxt::kernel::AddHandle(std::make_shared<SelfProcess>());
}

BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token)
{
    if (!token || !IsSelf(process)) {
        SetLastError(!token ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto t = std::make_shared<Token>();
    t->access = access;
    *token = hxt::kernel::AddHandle(t);
    return TRUE;
}

BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, PLUID luid)
{
    // Only the local system, given as null or an empty name, is supported. SeBackupPrivilege, at
    // index 1, gets LUID 20.
    if (!name || !luid || (systemName && *systemName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (size_t i = 0; i < std::size(kPrivileges); ++i)
        if (strcasecmp(name, kPrivileges[i]) == 0) {
            *luid = LUID{DWORD(i + 19), 0};  // small local ids, as the system hands out
            return TRUE;
        }
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD, PTOKEN_PRIVILEGES,
                           LPDWORD returnLength)
{
    auto t = hxt::kernel::Get<Token>(token);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(t->access & TOKEN_ADJUST_PRIVILEGES)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!disableAll && !newState) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // No previous state is returned, so the length written is 0.
    if (returnLength)
        *returnLength = 0;
    std::lock_guard g(g_privilegeLock);
    // disableAll ignores newState.
    if (disableAll) {
        g_enabled.assign(g_enabled.size(), false);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    bool all = true;
    for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
        const LUID& id = newState->Privileges[i].Luid;
        size_t at = id.LowPart - 19;
        // The LowPart < 19 test comes before using at, since the subtraction wraps for small
        // values. Unknown LUIDs are skipped and give ERROR_NOT_ALL_ASSIGNED, while the call still
        // returns TRUE.
        if (id.HighPart != 0 || id.LowPart < 19 || at >= g_enabled.size()) {
            all = false;
            continue;
        }
        g_enabled[at] = (newState->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
    SetLastError(all ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_NOT_ALL_ASSIGNED));
    return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID buffer, DWORD length,
                         LPDWORD returnLength)
{
    if (!hxt::kernel::Get<Token>(token)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (infoClass != TokenGroups || !returnLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<Group> groups = TokenGroupsOf();
    // The buffer holds the header and group array, then the SIDs packed after them, and each Sid
    // points into the buffer itself. A non-administrator's three SIDs add 12 + 16 + 20 = 48 bytes.
    size_t head = offsetof(TOKEN_GROUPS, Groups) + groups.size() * sizeof(SID_AND_ATTRIBUTES);
    size_t need = head;
    for (const Group& g : groups)
        need += g.sid.size();
    *returnLength = DWORD(need);
    if (!buffer || length < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* out = static_cast<TOKEN_GROUPS*>(buffer);
    out->GroupCount = DWORD(groups.size());
    BYTE* at = static_cast<BYTE*>(buffer) + head;
    for (size_t i = 0; i < groups.size(); ++i) {
        std::memcpy(at, groups[i].sid.data(), groups[i].sid.size());
        out->Groups[i].Sid = at;
        out->Groups[i].Attributes = groups[i].attributes;
        at += groups[i].sid.size();
    }
    return TRUE;
}

BOOL LookupAccountSidA(LPCSTR, PSID sid, LPSTR name, LPDWORD nameSize, LPSTR domain, LPDWORD domainSize,
                       PSID_NAME_USE use)
{
    if (!sid || !nameSize || !domainSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (const Account& a : Accounts()) {
        if (!SameSid(sid, a.sid))
            continue;
        DWORD needName = DWORD(std::strlen(a.name)) + 1, needDomain = DWORD(std::strlen(a.domain)) + 1;
        // Both output buffers must be present and big enough. On success the sizes exclude the
        // terminator; Everyone's empty domain needs 1.
        if (!name || !domain || *nameSize < needName || *domainSize < needDomain) {
            *nameSize = needName;
            *domainSize = needDomain;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::memcpy(name, a.name, needName);
        std::memcpy(domain, a.domain, needDomain);
        *nameSize = needName - 1;
        *domainSize = needDomain - 1;
        if (use)
            *use = a.use;
        return TRUE;
    }
    SetLastError(ERROR_NONE_MAPPED);
    return FALSE;
}

BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD sub0, DWORD sub1,
                              DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7, PSID* sid)
{
    // Accepts 1 to 8 sub-authorities and uses only the first count of them; the result must be
    // released with FreeSid.
    if (!authority || !sid || count == 0 || count > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD subs[8] = {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7};
    auto* out = static_cast<BYTE*>(std::calloc(1, 8 + 4 * size_t(count)));
    if (!out) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    out[0] = 1;
    out[1] = count;
    std::memcpy(out + 2, authority->Value, 6);
    std::memcpy(out + 8, subs, 4 * size_t(count));
    *sid = out;
    return TRUE;
}

PSID FreeSid(PSID sid)
{
    std::free(sid);
    return nullptr;
}

// A null SID reports length 0.
DWORD GetLengthSid(PSID sid) { return sid ? DWORD(SidLength(sid)) : 0; }

BOOL EqualSid(PSID a, PSID b)
{
    // Clears the last error, so a FALSE result is never read as a failure.
    SetLastError(ERROR_SUCCESS);
    return a && b && SidLength(a) == SidLength(b) && std::memcmp(a, b, SidLength(a)) == 0;
}

BOOL CheckTokenMembership(HANDLE token, PSID sid, BOOL* isMember)
{
    // A null token means the current process's. Only enabled groups count, so Administrators
    // matches only for an administrator.
    if (!sid || !isMember || (token && !hxt::kernel::Get<Token>(token))) {
        SetLastError(!sid || !isMember ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *isMember = FALSE;
    for (const Group& g : TokenGroupsOf())
        if ((g.attributes & SE_GROUP_ENABLED) && SameSid(sid, g.sid))
            *isMember = TRUE;
    return TRUE;
}

}  // extern "C"
