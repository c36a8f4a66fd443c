// INI files (GetPrivateProfileString and its family) as real text files in the sandbox. A file
// name without a folder lies in the Windows folder; WIN.INI is the profile. Sections and keys
// compare without regard to case; a write makes a new file and renames it into place.
#pragma once

#include "win/types.h"

extern "C" {

// section NULL: the section names, key NULL: the keys of the section, each ended by a NUL and
// the list by a second one. Returns the characters copied without the last NUL (size - 1, or
// size - 2 for a list, when the buffer was too small).
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, DWORD size,
                               LPCSTR file);
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR file);
// key NULL deletes the section, text NULL the key.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR text, LPCSTR file);

DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, DWORD size);
BOOL WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR text);

}  // extern "C"
