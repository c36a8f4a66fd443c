// Modules over dlopen: the name rule, load counts with DllMain, exports by name and ordinal.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "win/codepage.h"
#include "win/module.h"
#include "win/sandbox.h"

namespace {

std::mutex& Lock()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

// Loads made through LoadLibrary, per dlopen handle; DllMain runs at the first and the last.
std::map<void*, int>& LoadCounts()
{
    static auto* counts = new std::map<void*, int>;
    return *counts;
}

// The Windows path a module was first loaded by, per dlopen handle (names with a folder only).
std::map<void*, std::string>& LoadNames()
{
    static auto* names = new std::map<void*, std::string>;
    return *names;
}

bool IsFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string FolderOfAddress(const void* address)
{
    Dl_info info {};
    if (!address || !dladdr(address, &info) || !info.dli_fname || !*info.dli_fname)
        return "";
    return FolderOf(info.dli_fname);
}

// lib<stem>.so for the file part of a Windows or host name.
std::string LibraryFileName(const std::string& name)
{
    size_t start = name.find_last_of("\\/:");
    std::string file = start == std::string::npos ? name : name.substr(start + 1);
    size_t dot = file.rfind('.');
    if (dot != std::string::npos && dot > 0)
        file.resize(dot);
    for (char& c : file)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return file.empty() ? std::string() : "lib" + file + ".so";
}

void* OpenModule(const char* name, const void* caller)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string path = hxt::module::ResolveModulePath(name, caller);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    bool first;
    {
        std::lock_guard g(Lock());
        first = LoadCounts()[handle]++ == 0;
        if (first && (std::strchr(name, '\\') || std::strchr(name, ':')))
            LoadNames()[handle] = name;
    }
    if (first) {
        auto main = reinterpret_cast<PDLLMAIN>(dlsym(handle, "DllMain"));
        if (main && !main(reinterpret_cast<HINSTANCE>(handle), DLL_PROCESS_ATTACH, nullptr)) {
            {
                std::lock_guard g(Lock());
                LoadCounts().erase(handle);
                LoadNames().erase(handle);
            }
            dlclose(handle);
            SetLastError(ERROR_DLL_INIT_FAILED);
            return nullptr;
        }
    }
    return handle;
}

}  // namespace

namespace hxt::module {

std::string ResolveModulePath(const std::string& name, const void* caller)
{
    bool windowsFolder = name.find('\\') != std::string::npos || name.find(':') != std::string::npos;
    if (!windowsFolder && name.find('/') != std::string::npos && IsFile(name))
        return name;
    std::string file = LibraryFileName(name);
    if (file.empty())
        return "";
    std::vector<std::string> folders;
    if (windowsFolder) {
        size_t cut = name.find_last_of("\\/");
        if (cut != std::string::npos) {
            std::string mapped = hxt::sandbox::MapPath(name.substr(0, cut + 1));
            if (!mapped.empty()) {
                while (mapped.size() > 1 && mapped.back() == '/')
                    mapped.pop_back();
                folders.push_back(mapped);
            }
        }
    }
    folders.push_back(FolderOfAddress(caller));
    if (const char* bin = std::getenv("HXT_BIN"); bin && *bin)
        folders.push_back(bin);
    folders.push_back(FolderOfAddress(reinterpret_cast<const void*>(&LoadLibraryA)));
    for (const std::string& folder : folders) {
        if (folder.empty())
            continue;
        std::string candidate = folder + "/" + file;
        if (IsFile(candidate))
            return candidate;
    }
    return "";
}

}  // namespace hxt::module

extern "C" {

__attribute__((noinline)) HMODULE LoadLibraryA(LPCSTR name)
{
    return reinterpret_cast<HMODULE>(OpenModule(name, __builtin_return_address(0)));
}

__attribute__((noinline)) HMODULE LoadLibraryW(LPCWSTR name)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string utf8 = hxt::Utf16ToUtf8(std::u16string(name));
    return reinterpret_cast<HMODULE>(OpenModule(utf8.c_str(), __builtin_return_address(0)));
}

BOOL FreeLibrary(HMODULE module)
{
    void* handle = module;
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    bool last = false;
    {
        std::lock_guard g(Lock());
        auto it = LoadCounts().find(handle);
        if (it == LoadCounts().end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--it->second == 0) {
            LoadCounts().erase(it);
            LoadNames().erase(handle);
            last = true;
        }
    }
    if (last) {
        if (auto main = reinterpret_cast<PDLLMAIN>(dlsym(handle, "DllMain")))
            main(reinterpret_cast<HINSTANCE>(module), DLL_PROCESS_DETACH, nullptr);
    }
    dlclose(handle);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    void* handle = module;
    if (!handle || !name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const char* symbol = name;
    if (IS_INTRESOURCE(name)) {
        WORD ordinal = WORD(reinterpret_cast<ULONG_PTR>(name));
        symbol = nullptr;
        auto* table = static_cast<const HXT_ORDINAL*>(dlsym(handle, HXT_ORDINAL_TABLE_SYMBOL));
        for (; table && ordinal && table->ordinal; ++table) {
            if (table->ordinal == ordinal) {
                symbol = table->name;
                break;
            }
        }
        if (!symbol) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
    }
    void* address = dlsym(handle, symbol);
    if (!address) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(address);
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module)
{
    if (!module) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    std::string path;
    if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        Dl_info info {};
        if (!dladdr(name, &info) || !info.dli_fname) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        path = info.dli_fname;
    } else if (name) {
        path = hxt::module::ResolveModulePath(name, __builtin_return_address(0));
    }
    void* handle = dlopen(path.empty() ? nullptr : path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // The handle stays valid while the module is loaded; the reference taken here is returned
    // unless the caller asked for one of its own.
    if (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)
        dlclose(handle);
    *module = reinterpret_cast<HMODULE>(handle);
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size)
{
    void* handle = module;
    std::string name;
    {
        std::lock_guard g(Lock());
        auto it = LoadNames().find(handle);
        if (it != LoadNames().end())
            name = it->second;
    }
    if (name.empty()) {
        // Not loaded by a Windows path: the host file it came from.
        link_map* map = nullptr;
        if (handle && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
            name = map->l_name;
    }
    if (name.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::u16string wide = hxt::Utf8ToUtf16(name);
    if (wide.size() >= size) {
        // Cut to the buffer, as the kernel does, with the last error telling so.
        std::memcpy(buffer, wide.data(), (size - 1) * sizeof(WCHAR));
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    return DWORD(wide.size());
}

}  // extern "C"
