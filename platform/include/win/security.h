// Processes opened for query, their access tokens, the token's groups and the accounts
// behind security identifiers.
#pragma once

#include <cstddef>

#include "win/types.h"

using PSID = void*;

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};

// A security identifier: revision 1, the authority, then SubAuthorityCount sub-authorities.
struct SID {
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[1];
};
static_assert(offsetof(SID, SubAuthority) == 8);

struct SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
};

struct TOKEN_GROUPS {
    DWORD GroupCount;
    SID_AND_ATTRIBUTES Groups[1];
};
using PTOKEN_GROUPS = TOKEN_GROUPS*;

enum TOKEN_INFORMATION_CLASS {
    TokenUser = 1,
    TokenGroups = 2,
};

enum SID_NAME_USE {
    SidTypeUser = 1,
    SidTypeGroup = 2,
    SidTypeDomain = 3,
    SidTypeAlias = 4,
    SidTypeWellKnownGroup = 5,
};
using PSID_NAME_USE = SID_NAME_USE*;

#define SECURITY_WORLD_SID_AUTHORITY {{0, 0, 0, 0, 0, 1}}
#define SECURITY_NT_AUTHORITY {{0, 0, 0, 0, 0, 5}}
#define SECURITY_WORLD_RID 0x00000000
#define SECURITY_LOGON_IDS_RID 0x00000005
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220
#define DOMAIN_ALIAS_RID_USERS 0x00000221

#define SE_GROUP_MANDATORY 0x00000001
#define SE_GROUP_ENABLED_BY_DEFAULT 0x00000002
#define SE_GROUP_ENABLED 0x00000004
#define SE_GROUP_LOGON_ID 0xC0000000u

#define PROCESS_QUERY_INFORMATION 0x0400
#define TOKEN_QUERY 0x0008
#define TOKEN_ADJUST_PRIVILEGES 0x0020

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};
using PLUID = LUID*;

struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};
static_assert(sizeof(LUID_AND_ATTRIBUTES) == 12);

struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
};
using PTOKEN_PRIVILEGES = TOKEN_PRIVILEGES*;
static_assert(sizeof(TOKEN_PRIVILEGES) == 16);

#define SE_PRIVILEGE_ENABLED 0x00000002
#define SE_SHUTDOWN_NAME "SeShutdownPrivilege"

enum : DWORD {
    ERROR_NONE_MAPPED = 1332,
    ERROR_NOT_ALL_ASSIGNED = 1300,
    ERROR_NO_SUCH_PRIVILEGE = 1313,
    ERROR_PRIVILEGE_NOT_HELD = 1314,
};

extern "C" {

// The calling process as a pseudo handle that needs no closing.
HANDLE GetCurrentProcess();
// Only the calling process can be opened; any other id fails with ERROR_INVALID_PARAMETER.
HANDLE OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId);
BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);
// TokenGroups: a TOKEN_GROUPS record with its SIDs behind it. Two-call sizing: a buffer
// smaller than *returnLength fails with ERROR_INSUFFICIENT_BUFFER.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID buffer, DWORD length,
                         LPDWORD returnLength);
// Names and domains with two-call sizing (characters, the NUL included, on
// ERROR_INSUFFICIENT_BUFFER); a SID without an account fails with ERROR_NONE_MAPPED.
BOOL LookupAccountSidA(LPCSTR systemName, PSID sid, LPSTR name, LPDWORD nameSize, LPSTR domain, LPDWORD domainSize,
                       PSID_NAME_USE use);
BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD sub0, DWORD sub1,
                              DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7, PSID* sid);
PSID FreeSid(PSID sid);
BOOL EqualSid(PSID a, PSID b);
DWORD GetLengthSid(PSID sid);
// The local id of a privilege by name ("SeShutdownPrivilege"); ERROR_NO_SUCH_PRIVILEGE.
BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, PLUID luid);
// Enables or disables privileges of the process behind a token opened with
// TOKEN_ADJUST_PRIVILEGES (else ERROR_ACCESS_DENIED). Succeeds with ERROR_NOT_ALL_ASSIGNED when
// a privilege is unknown, else with ERROR_SUCCESS. The previous state is not returned.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD length,
                           PTOKEN_PRIVILEGES previous, LPDWORD returnLength);

// Whether the token (the caller's when NULL) holds the SID as an enabled group.
BOOL CheckTokenMembership(HANDLE token, PSID sid, BOOL* isMember);

}  // extern "C"
