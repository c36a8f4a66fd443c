// Flags of a paper row, shared by the driver's paper table and the interface's paper rows.
#pragma once

#include "win/types.h"

constexpr DWORD PRF_SLOT_MASK = 0x000000FF;     // the device mode's user slot of a user-defined paper
constexpr DWORD PRF_FEED_MASK = 0x00000F00;     // feed code
constexpr DWORD PRF_FEED_AS_IS = 0x00000100;    // fed as it stands
constexpr DWORD PRF_FEED_TURNED = 0x00000200;   // fed turned
constexpr DWORD PRF_ALWAYS = 0x01000000;        // set on every row
constexpr DWORD PRF_USER_DEFINED = 0x02000000;  // the row stands for a user slot of the device mode
constexpr DWORD PRF_LABEL_STOCK = 0x10000000;   // label paper (sheet types 1 to 3)
constexpr DWORD PRF_INCH_UNIT = 0x20000000;     // the sizes were given in 1/100 inch
