// Process tokens and the groups in them. The process's token holds Everyone, the built-in
// Users group, a logon SID and, when the process runs as root (or a test says so), the
// built-in Administrators group.
#pragma once

#include "win/kernel.h"

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};
using PSID = void*;

struct SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
};
struct TOKEN_GROUPS {
    DWORD GroupCount;
    SID_AND_ATTRIBUTES Groups[1];
};
using PTOKEN_GROUPS = TOKEN_GROUPS*;

enum TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenGroups = 2 };

#define SECURITY_NT_AUTHORITY {{0, 0, 0, 0, 0, 5}}
#define SECURITY_WORLD_SID_AUTHORITY {{0, 0, 0, 0, 0, 1}}
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220
#define DOMAIN_ALIAS_RID_USERS 0x00000221
#define SECURITY_LOGON_IDS_RID 0x00000005

#define SE_GROUP_MANDATORY 0x00000001
#define SE_GROUP_ENABLED_BY_DEFAULT 0x00000002
#define SE_GROUP_ENABLED 0x00000004
#define SE_GROUP_LOGON_ID 0xC0000000

#define PROCESS_QUERY_INFORMATION 0x0400
#define TOKEN_QUERY 0x0008

extern "C" {

HANDLE GetCurrentProcess();
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);  // this process only
BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID buffer, DWORD size, PDWORD needed);
BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD a0, DWORD a1, DWORD a2,
                              DWORD a3, DWORD a4, DWORD a5, DWORD a6, DWORD a7, PSID* sid);
PVOID FreeSid(PSID sid);
BOOL EqualSid(PSID a, PSID b);
BOOL IsValidSid(PSID sid);
// Whether the token (the process's own when NULL) holds the group enabled.
BOOL CheckTokenMembership(HANDLE token, PSID sid, BOOL* isMember);

}  // extern "C"
