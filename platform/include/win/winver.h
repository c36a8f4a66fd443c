// The version library: version data read from files (the VS_VERSION_INFO block that an image
// carries), where a file belongs and version-checked installs.
#pragma once

#include "win/types.h"

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;  // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);
static_assert(offsetof(VS_FIXEDFILEINFO, dwFileVersionMS) == 8);
#define VS_FFI_SIGNATURE 0xFEEF04BDu

// VerFindFile.
#define VFFF_ISSHAREDFILE 0x0001
#define VFF_CURNEDEST 0x0001
#define VFF_FILEINUSE 0x0002
#define VFF_BUFFTOOSMALL 0x0004

// VerInstallFile.
#define VIFF_FORCEINSTALL 0x0001
#define VIFF_DONTDELETEOLD 0x0002
#define VIF_TEMPFILE 0x00000001u
#define VIF_MISMATCH 0x00000002u
#define VIF_SRCOLD 0x00000004u
#define VIF_WRITEPROT 0x00000040u
#define VIF_FILEINUSE 0x00000080u
#define VIF_OUTOFSPACE 0x00000100u
#define VIF_ACCESSVIOLATION 0x00000200u
#define VIF_SHARINGVIOLATION 0x00000400u
#define VIF_CANNOTCREATE 0x00000800u
#define VIF_CANNOTDELETE 0x00001000u
#define VIF_CANNOTRENAME 0x00002000u
#define VIF_CANNOTDELETECUR 0x00004000u
#define VIF_OUTOFMEMORY 0x00008000u
#define VIF_CANNOTREADSRC 0x00010000u
#define VIF_CANNOTREADDST 0x00020000u
#define VIF_BUFFTOOSMALL 0x00040000u

extern "C" {

// Size of the buffer GetFileVersionInfoA needs; 0 (ERROR_RESOURCE_DATA_NOT_FOUND) when the
// file has no version data.
DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle);
BOOL GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID data);
// "\" gives the VS_FIXEDFILEINFO; "\StringFileInfo\<lang>\<name>" a text,
// "\VarFileInfo\Translation" the language and code-page pairs.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, PUINT length);

// Where a file is now (curDir, "" when nowhere) and where it belongs (destDir): a shared file
// belongs in the system folder, another in appDir.
DWORD VerFindFileA(DWORD flags, LPCSTR fileName, LPCSTR winDir, LPCSTR appDir, LPSTR curDir, PUINT curDirLen,
                   LPSTR destDir, PUINT destDirLen);
// Installs srcDir\srcFile (expanded when compressed) as destDir\destFile, through a temporary
// file in destDir; 0 or VIF_* bits, with tmpFile naming a temporary file left behind.
DWORD VerInstallFileA(DWORD flags, LPCSTR srcFile, LPCSTR destFile, LPCSTR srcDir, LPCSTR destDir, LPCSTR curDir,
                      LPSTR tmpFile, PUINT tmpFileLen);

}  // extern "C"
