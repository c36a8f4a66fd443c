// The DDE management library, client side, as set-up programs use it to send commands to
// Program Manager. The sandbox's Program Manager (service and topic "PROGMAN") is a model that
// keeps its groups and items in a file under the sandbox root, so every program sees them.
#pragma once

#include "win/types.h"

HXT_DECLARE_HANDLE(HCONV);
HXT_DECLARE_HANDLE(HSZ);
HXT_DECLARE_HANDLE(HDDEDATA);
HXT_DECLARE_HANDLE(HCONVLIST);

struct CONVCONTEXT;
using PFNCALLBACK = HDDEDATA (*)(UINT type, UINT format, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data,
                                 ULONG_PTR data1, ULONG_PTR data2);

#define APPCMD_CLIENTONLY 0x00000010u
#define CP_WINANSI 1004
#define XTYP_EXECUTE 0x4050u
#define DMLERR_NO_ERROR 0
#define DMLERR_DLL_NOT_INITIALIZED 0x4003
#define DMLERR_INVALIDPARAMETER 0x4006
#define DMLERR_NO_CONV_ESTABLISHED 0x400A
#define DMLERR_NOTPROCESSED 0x4009

extern "C" {

UINT DdeInitializeA(LPDWORD instance, PFNCALLBACK callback, DWORD command, DWORD reserved);
BOOL DdeUninitialize(DWORD instance);
HSZ DdeCreateStringHandleA(DWORD instance, LPCSTR text, int codePage);
BOOL DdeFreeStringHandle(DWORD instance, HSZ hsz);
HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, CONVCONTEXT* context);
BOOL DdeDisconnect(HCONV conv);
// XTYP_EXECUTE: data holds the command text with its NUL; the result is non-null on success.
HDDEDATA DdeClientTransaction(LPBYTE data, DWORD size, HCONV conv, HSZ item, UINT format, UINT type, DWORD timeout,
                              LPDWORD result);
UINT DdeGetLastError(DWORD instance);

}  // extern "C"
