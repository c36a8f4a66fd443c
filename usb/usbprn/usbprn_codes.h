// What a client of usbprn needs: the device-interface class and the control codes.
#pragma once

#include "win/wdm.h"

// {40380a01-3b94-11d4-ad8c-00c04f15570a}
inline constexpr GUID GUID_CLASS_I82930_BULK = {0x40380a01, 0x3b94, 0x11d4,
                                                {0xad, 0x8c, 0x00, 0xc0, 0x4f, 0x15, 0x57, 0x0a}};

// CTL_CODE puts the device type at bit 16 and the function at bit 2, and buffered method and any
// access are both zero, so device type 0x22 with function 0 gives 0x220000.
inline constexpr ULONG IOCTL_USBPRN_GET_CONFIG_DESCRIPTOR = CTL_CODE(FILE_DEVICE_UNKNOWN, 0, METHOD_BUFFERED, FILE_ANY_ACCESS);
inline constexpr ULONG IOCTL_USBPRN_RESET_DEVICE = CTL_CODE(FILE_DEVICE_UNKNOWN, 1, METHOD_BUFFERED, FILE_ANY_ACCESS);
inline constexpr ULONG IOCTL_USBPRN_RESET_PIPE = CTL_CODE(FILE_DEVICE_UNKNOWN, 2, METHOD_BUFFERED, FILE_ANY_ACCESS);
// These asserts fix the codes a client sends: function 1 shifted left by two adds 4, and function
// 2 adds 8.
static_assert(IOCTL_USBPRN_GET_CONFIG_DESCRIPTOR == 0x220000);
static_assert(IOCTL_USBPRN_RESET_DEVICE == 0x220004);
static_assert(IOCTL_USBPRN_RESET_PIPE == 0x220008);
