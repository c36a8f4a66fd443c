// The user's locale: the few values the system reads from it.
#pragma once

#include "win/types.h"

using LCID = DWORD;
using LCTYPE = DWORD;
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_ICOUNTRY 0x00000005
#define LOCALE_SDECIMAL 0x0000000E
#define LOCALE_STHOUSAND 0x0000000F
#define LOCALE_IMEASURE 0x0000000D
#define LOCALE_ICOUNTRY 0x00000005

extern "C" {
// Two-call sizing: size 0 answers the characters needed, the NUL included.
int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR buffer, int size);
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR buffer, int size);
LCID GetUserDefaultLCID();
}
