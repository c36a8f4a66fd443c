// Loadable modules (LoadLibrary, GetProcAddress) and the resources they carry.
//
// A module is a shared library. Names follow one rule: the file part of the name, its
// extension dropped and lower-cased, becomes lib<name>.so ("vayo3.dll" -> libvayo3.so,
// "C:\\WINNT\\system32\\VAYO3K.DLL" -> libvayo3k.so). It is looked up, in order, in the
// mapped sandbox folder of a name that carries a Windows folder, beside the calling module,
// in $HXT_BIN, and beside the platform library. A host path of an existing file is opened
// as it stands. The system libraries of the platform (advapi32, mscuistf) named with a folder
// are found in that folder only; the system folder (GetSystemDirectory) holds the platform's
// own copies.
//
// Ordinals: a module that offers them exports an HXT_ORDINAL array under the symbol
// HXT_ORDINAL_TABLE_SYMBOL, ended by an entry with ordinal 0. Resources: a module exports
// an HXT_RESOURCE array under HXT_RESOURCE_TABLE_SYMBOL, ended by an entry whose type is null.
// A module may export DllMain; LoadLibrary calls it with DLL_PROCESS_ATTACH at the first
// load and FreeLibrary with DLL_PROCESS_DETACH at the last release.
#pragma once

#include <string>

#include "win/kernel.h"
#include "win/types.h"

struct HXT_ORDINAL {
    WORD ordinal;
    const char* name;
};

struct HXT_RESOURCE {
    const char* type;  // resource type name, upper case ("VAYO3GAMMA")
    WORD id;
    WORD language;
    const void* data;
    DWORD size;
};

#define HXT_ORDINAL_TABLE_SYMBOL "hxt_ordinal_table"
#define HXT_RESOURCE_TABLE_SYMBOL "hxt_resource_table"

HXT_DECLARE_HANDLE(HRSRC);
using FARPROC = LONG_PTR (*)();

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004
#define ERROR_DLL_INIT_FAILED 1114
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814

#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA

using PDLLMAIN = BOOL (*)(HINSTANCE instance, DWORD reason, LPVOID reserved);

extern "C" {

HMODULE LoadLibraryA(LPCSTR name);
HMODULE LoadLibraryW(LPCWSTR name);
BOOL FreeLibrary(HMODULE module);
// The Windows path the module was first loaded under: the path given to LoadLibrary, or
// "C:\\WINDOWS\\SYSTEM32\\<name>" for a module found by name (the program's own for NULL);
// LoadLibrary of that path returns the same module. Characters copied without the NUL; a
// short buffer gets the path cut, its size returned and ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
// By name, or by ordinal when name is a small integer (MAKEINTRESOURCE-style).
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// FROM_ADDRESS: the module holding the address (name is then that address).
BOOL GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module);

// name and type: a string (case-insensitive, "#101" for an id) or MAKEINTRESOURCE(id).
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);

}  // extern "C"

namespace hxt::module {

// The host file a module name resolves to by the rule above ("" when none exists);
// caller is an address inside the module that asks (its folder is searched).
std::string ResolveModulePath(const std::string& name, const void* caller);

// The error a failed dlopen of `path` stands for, read from dlerror(): ERROR_NOT_ENOUGH_MEMORY
// when the image could not be mapped for want of memory, ERROR_ACCESS_DENIED when its folder
// may not hold programs (mounted noexec), ERROR_BAD_EXE_FORMAT for a file (or a library it
// needs) that is no image, else ERROR_MOD_NOT_FOUND (it, or a library it needs, is missing).
DWORD LoadFailure(const std::string& path);

// An export's address as the function type the caller knows it by.
template <class Fn>
Fn ProcAs(FARPROC proc)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

}  // namespace hxt::module
