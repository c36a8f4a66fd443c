// The Windows 95 Config Manager: properties of device nodes. A live device node `dn` is the
// key HKEY_DYN_DATA\Config Manager\Enum\<dn as 8 hexadecimal digits> whose "HardWareKey"
// names its device key under HKEY_LOCAL_MACHINE\Enum.
#pragma once

#include "win/types.h"

using DEVNODE = DWORD;
using DEVINST = DWORD;
using CONFIGRET = DWORD;

#define CR_SUCCESS 0x00000000
#define CR_INVALID_POINTER 0x00000003
#define CR_INVALID_FLAG 0x00000004
#define CR_INVALID_DEVNODE 0x00000005
#define CR_NO_SUCH_DEVNODE 0x0000000D
#define CR_BUFFER_SMALL 0x0000001A
#define CR_NO_SUCH_VALUE 0x00000025
#define CR_INVALID_PROPERTY 0x00000035

#define CM_DRP_DEVICEDESC 0x00000001   // "DeviceDesc"
#define CM_DRP_HARDWAREID 0x00000002   // "HardwareID": comma-separated, delivered as REG_MULTI_SZ
#define CM_DRP_COMPATIBLEIDS 0x00000003  // "CompatibleIDs": the same
#define CM_DRP_CLASS 0x00000008        // "Class"
#define CM_DRP_DRIVER 0x0000000A       // "Driver"
#define CM_DRP_MFG 0x0000000C          // "Mfg"

extern "C" {

// A property of a live device node into buffer (*length bytes); *length becomes the size
// needed (CR_BUFFER_SMALL when the buffer is smaller).
CONFIGRET CM_Get_DevNode_Registry_PropertyA(DEVINST node, ULONG property, PULONG type, PVOID buffer,
                                            PULONG length, ULONG flags);

}  // extern "C"
