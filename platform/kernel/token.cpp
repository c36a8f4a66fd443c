// Process tokens: the groups of this process, with the built-in Administrators group when
// it runs as root or a test says it is an administrator.
#include "win/security.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "security_control.h"
#include "object.h"

namespace {

// A SID as Windows lays it out: revision, sub-authority count, authority, sub-authorities.
struct Sid {
    // ValidSid accepts only revision 1, so this default is required for SIDs built here.
    BYTE revision = 1;
    BYTE count = 0;
    BYTE authority[6] = {};
    // Room for eight sub-authorities; only the first count of them are part of the SID.
    DWORD sub[8] = {};
};
// Eight header bytes (revision, count, six authority bytes) plus four per sub-authority: two
// sub-authorities give 16 bytes.
constexpr size_t SidSize(const Sid& s) { return 8 + 4 * size_t(s.count); }

// The authority value goes in the last of the six bytes and sub-authorities are appended in order;
// callers here pass at most three.
Sid MakeSid(BYTE authority, std::initializer_list<DWORD> subs)
{
    Sid s;
    s.authority[5] = authority;
    for (DWORD v : subs)
        s.sub[s.count++] = v;
    return s;
}

// A negative value defers to the effective uid; 0 or another value set by SetAdministrator forces
// no or yes.
std::atomic<int> g_administrator{-1};  // -1: root decides

bool IsAdministratorNow()
{
    // Read once, so a concurrent SetAdministrator yields either the old or the new answer; with -1
    // and euid 0 the result is true, with 0 it is false even as root.
    int v = g_administrator;
    return v < 0 ? geteuid() == 0 : v != 0;
}

// Carries no data: only its presence in the handle table lets OpenProcessToken accept the handle.
struct ProcessObject : hxt::kernel::Object {};
struct TokenObject : hxt::kernel::Object {
    std::vector<std::pair<Sid, DWORD>> groups;
};

// The value GetCurrentProcess returns; it is compared directly and never entered in the handle
// table.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(intptr_t(-1));

bool ValidSid(PSID p)
{
    const auto* s = static_cast<const Sid*>(p);
    // A null pointer, another revision or more than eight sub-authorities fails.
    return s && s->revision == 1 && s->count <= 8;
}

bool SameSid(PSID a, PSID b)
{
    // Byte comparison over the first SID's size; the count byte is compared too, so SIDs with
    // different counts never match.
    return ValidSid(a) && ValidSid(b) &&
           std::memcmp(a, b, SidSize(*static_cast<const Sid*>(a))) == 0;
}

}  // namespace

namespace hxt::test {

// Test hook; a negative value restores the effective-uid rule.
void SetAdministrator(int administrator) { g_administrator = administrator; }

}  // namespace hxt::test

extern "C" {

HANDLE GetCurrentProcess() { return kCurrentProcess; }

HANDLE OpenProcess(DWORD, BOOL, DWORD processId)
{
    // Only this process's own id can be opened; each success adds a fresh handle, and access and
    // inheritance are ignored.
    if (processId != GetCurrentProcessId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return hxt::kernel::AddHandle(std::make_shared<ProcessObject>());
}

BOOL OpenProcessToken(HANDLE process, DWORD, PHANDLE token)
{
    // The process must be the pseudo-handle or a handle from OpenProcess.
    if (!token || (process != kCurrentProcess && !hxt::kernel::Get<ProcessObject>(process))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Groups are fixed when the token is opened, so a later SetAdministrator does not change a
    // token already held.
    auto t = std::make_shared<TokenObject>();
    t->groups.push_back({MakeSid(1, {0}), SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED});
    // The Administrators group is listed only while IsAdministratorNow is true, and it precedes
    // the Users group.
    if (IsAdministratorNow())
        t->groups.push_back({MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}),
                             SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED});
    t->groups.push_back({MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}),
                         SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED});
    // The process id as last sub-authority makes the logon group differ between processes; it is
    // enabled, so CheckTokenMembership counts it.
    t->groups.push_back({MakeSid(5, {SECURITY_LOGON_IDS_RID, 0, DWORD(getpid())}),
                         SE_GROUP_LOGON_ID | SE_GROUP_MANDATORY | SE_GROUP_ENABLED});
    *token = hxt::kernel::AddHandle(t);
    return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID buffer, DWORD size, PDWORD needed)
{
    auto t = hxt::kernel::Get<TokenObject>(token);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Only TokenGroups is answered, and needed must be given because the size is always reported.
    if (kind != TokenGroups || !needed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Layout: the TOKEN_GROUPS header with its array, rounded up to 8, then each SID copied in its
    // own 8-byte-rounded slot; a 12-byte SID takes 16, a 20-byte one 24.
    size_t head = offsetof(TOKEN_GROUPS, Groups) + t->groups.size() * sizeof(SID_AND_ATTRIBUTES);
    head = (head + 7) & ~size_t(7);
    size_t total = head;
    for (auto& g : t->groups)
        total += (SidSize(g.first) + 7) & ~size_t(7);
    *needed = DWORD(total);
    if (!buffer || size < total) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* out = static_cast<TOKEN_GROUPS*>(buffer);
    out->GroupCount = DWORD(t->groups.size());
    BYTE* at = static_cast<BYTE*>(buffer) + head;
    for (size_t i = 0; i < t->groups.size(); ++i) {
        std::memcpy(at, &t->groups[i].first, SidSize(t->groups[i].first));
        // Each Sid pointer points into the caller's buffer, so it is valid only as long as that
        // buffer is.
        out->Groups[i].Sid = at;
        out->Groups[i].Attributes = t->groups[i].second;
        at += (SidSize(t->groups[i].first) + 7) & ~size_t(7);
    }
    return TRUE;
}

BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD a0, DWORD a1, DWORD a2,
                              DWORD a3, DWORD a4, DWORD a5, DWORD a6, DWORD a7, PSID* sid)
{
    // The count must be 1 to 8; values past count are ignored.
    if (!authority || !sid || count == 0 || count > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Allocated with new, so it must be released with FreeSid.
    auto* s = new Sid;
    std::memcpy(s->authority, authority->Value, 6);
    const DWORD subs[8] = {a0, a1, a2, a3, a4, a5, a6, a7};
    s->count = count;
    for (BYTE i = 0; i < count; ++i)
        s->sub[i] = subs[i];
    *sid = s;
    return TRUE;
}

PVOID FreeSid(PSID sid)
{
    delete static_cast<Sid*>(sid);
    // Always returns null.
    return nullptr;
}

BOOL EqualSid(PSID a, PSID b) { return SameSid(a, b); }
BOOL IsValidSid(PSID sid) { return ValidSid(sid); }

BOOL CheckTokenMembership(HANDLE token, PSID sid, BOOL* isMember)
{
    // An invalid SID fails before any token is looked at.
    if (!isMember || !ValidSid(sid)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HANDLE own = nullptr;
    // With no token given, the current process's token is opened here and closed again before
    // returning.
    if (!token) {
        if (!OpenProcessToken(kCurrentProcess, TOKEN_QUERY, &own))
            return FALSE;
        token = own;
    }
    // Looked up before CloseHandle removes the temporary handle.
    auto t = hxt::kernel::Get<TokenObject>(token);
    if (own)
        CloseHandle(own);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *isMember = FALSE;
    // Only enabled groups count; every group is scanned, and one match is enough.
    for (auto& g : t->groups)
        if ((g.second & SE_GROUP_ENABLED) && SameSid(&g.first, sid))
            *isMember = TRUE;
    return TRUE;
}

}  // extern "C"
