// Modules over dlopen: the name rule, load counts with DllMain, exports by name and ordinal.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sys/statvfs.h>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "win/codepage.h"
#include "win/module.h"
#include "win/sandbox.h"
#include "win/folders.h"

namespace {

std::mutex& Lock()
{
    // Allocated once and never destroyed, so it stays usable for LoadLibrary or FreeLibrary calls
    // made during exit-time destruction.
    static std::mutex* m = new std::mutex;
    return *m;
}

// Loads made through LoadLibrary, per dlopen handle; DllMain runs at the first and the last.
std::map<void*, int>& LoadCounts()
{
    static auto* counts = new std::map<void*, int>;
    return *counts;
}

// The Windows path each module was first loaded under, per dlopen handle.
std::map<void*, std::u16string>& WindowsNames()
{
    // Filled with emplace, so a later load under another name keeps the first.
    static auto* names = new std::map<void*, std::u16string>;
    return *names;
}

// A module found by name alone lives in the system folder; a host file is named after its
// stem ("libvayo3.so" -> "vayo3.dll").
std::u16string WindowsNameOf(const std::string& name, const char* extension)
{
    // A name with a backslash or colon is already a Windows path and is only converted from the
    // code page.
    if (name.find('\\') != std::string::npos || name.find(':') != std::string::npos)
        return hxt::CodePageToUtf16(name);
    size_t start = name.find_last_of('/');
    std::string file = start == std::string::npos ? name : name.substr(start + 1);
    if (start != std::string::npos) {
        // A lib<stem>.so file keeps its stem and, like any file found through a host path, gets
        // the extension: "/opt/x/libab.so" gives "ab.dll", "/opt/x/prog" gives "prog.exe";
        // "lib.so" has size 6 and is left whole.
        if (file.rfind("lib", 0) == 0 && file.size() > 6 && file.compare(file.size() - 3, 3, ".so") == 0)
            file = file.substr(3, file.size() - 6);
        file += extension;
    } else if (file.find('.') == std::string::npos) {
        file += extension;
    }
    return u"C:\\WINDOWS\\SYSTEM32\\" + hxt::CodePageToUtf16(file);
}

bool IsFile(const std::string& path)
{
    struct stat st {};
    // Only regular files pass; an empty path fails at once, so empty candidates never match.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    // No slash gives "."; "/x.so" gives "" because the slash is at 0.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string FolderOfAddress(const void* address)
{
    Dl_info info {};
    // Empty when the address is null or dladdr cannot name the object holding it;
    // ResolveModulePath then skips that folder.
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
    // A leading dot is kept and the stem is lowercased: "C:\\Apps\\Foo.DLL" gives "libfoo.so",
    // while a name ending in a separator gives "".
    if (dot != std::string::npos && dot > 0)
        file.resize(dot);
    for (char& c : file)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return file.empty() ? std::string() : "lib" + file + ".so";
}

std::string MappedFolder(const std::string& windowsFolder)
{
    std::string mapped = hxt::sandbox::MapPath(windowsFolder);
    // Trailing slashes are dropped but a lone "/" is kept.
    while (mapped.size() > 1 && mapped.back() == '/')
        mapped.pop_back();
    return mapped;
}

// The system libraries the platform itself provides in the system folder.
bool IsSystemLibrary(const std::string& file)
{
    // Compared exactly against LibraryFileName's lowercased result.
    static const char* const names[] = {"libadvapi32.so", "libmscuistf.so"};
    for (const char* n : names)
        if (file == n)
            return true;
    return false;
}

std::string SystemFolderHost()
{
    char folder[260];
    UINT n = GetSystemDirectoryA(folder, sizeof folder);
    // A zero length or one that does not fit the buffer yields "", which never equals a mapped
    // folder; the added backslash makes MapPath see a folder.
    return n && n < sizeof folder ? MappedFolder(std::string(folder, n) + "\\") : std::string();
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
    // RTLD_LOCAL keeps the module's symbols out of the global lookup scope; dlopen of an already
    // loaded file returns the same handle, so repeated loads share one count.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        SetLastError(hxt::module::LoadFailure(path));
        return nullptr;
    }
    bool first;
    {
        std::lock_guard g(Lock());
        // The count and name are recorded under the lock, but DllMain runs after it is released so
        // a DllMain that calls LoadLibrary does not block on this non-recursive mutex.
        first = LoadCounts()[handle]++ == 0;
        WindowsNames().emplace(handle, WindowsNameOf(name, ".dll"));
    }
    if (first) {
        auto main = reinterpret_cast<PDLLMAIN>(dlsym(handle, "DllMain"));
        // A module without DllMain counts as attached; FALSE undoes the bookkeeping and the dlopen
        // and reports ERROR_DLL_INIT_FAILED.
        if (main && !main(reinterpret_cast<HINSTANCE>(handle), DLL_PROCESS_ATTACH, nullptr)) {
            {
                std::lock_guard g(Lock());
                LoadCounts().erase(handle);
                WindowsNames().erase(handle);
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

DWORD LoadFailure(const std::string& path)
{
    // The loader's reason comes last, after the file it is about ("X: invalid ELF header",
    // "X: failed to map segment from shared object", with ": Cannot allocate memory" when it
    // kept the system's answer): only the end is read, so that no name in a path changes it.
    const char* said = dlerror();
    const std::string why = said ? said : "";
    auto endsWith = [&](const std::string& text) {
        return why.size() >= text.size() && why.compare(why.size() - text.size(), text.size(), text) == 0;
    };
    // Built from strerror so the suffix matches the text in the current locale.
    if (endsWith(std::string(": ") + std::strerror(ENOMEM)))
        return ERROR_NOT_ENOUGH_MEMORY;
    if (endsWith(": failed to map segment from shared object")) {
        // What a folder mounted noexec answers too: the mapping was refused, memory was there.
        struct statvfs folder {};
        // statvfs is asked about the file's own path; if that fails, the answer stays
        // ERROR_NOT_ENOUGH_MEMORY.
        if (statvfs(path.c_str(), &folder) == 0 && (folder.f_flag & ST_NOEXEC))
            return ERROR_ACCESS_DENIED;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    for (const char* notImage : {": invalid ELF header", ": file too short", ": wrong ELF class: ELFCLASS32",
                                 ": wrong ELF class: ELFCLASS64", ": only ET_DYN and ET_EXEC can be loaded"})
        if (endsWith(notImage))
            return ERROR_BAD_EXE_FORMAT;
    // A missing file and any unrecognised reason both end here.
    return ERROR_MOD_NOT_FOUND;
}

std::string ResolveModulePath(const std::string& name, const void* caller)
{
    // Backslash or colon marks a Windows path whose folder is mapped through the sandbox; a host
    // path with a slash that names a file is used as given, and otherwise only its file name is
    // searched for.
    bool windowsFolder = name.find('\\') != std::string::npos || name.find(':') != std::string::npos;
    if (!windowsFolder && name.find('/') != std::string::npos && IsFile(name))
        return name;
    std::string file = LibraryFileName(name);
    if (file.empty())
        return "";
    std::vector<std::string> folders;
    std::string mapped;
    if (windowsFolder) {
        // The cut keeps the trailing separator so MappedFolder receives a folder form;
        // "C:\\Tools\\Zip.dll" searches the mapping of "C:\\Tools\\" for "libzip.so".
        size_t cut = name.find_last_of("\\/");
        if (cut != std::string::npos)
            mapped = MappedFolder(name.substr(0, cut + 1));
        if (!mapped.empty())
            folders.push_back(mapped);
    }
    // A system library named with a folder is found in that folder only: the sandbox's
    // system folder holds the platform's own copy.
    if (windowsFolder && IsSystemLibrary(file)) {
        std::string candidate = mapped.empty() ? std::string() : mapped + "/" + file;
        if (IsFile(candidate))
            return candidate;
        // Outside the sandbox's system folder there is no fallback; inside it, the copy beside
        // this library is used.
        if (mapped.empty() || mapped != SystemFolderHost())
            return "";
        candidate = FolderOfAddress(reinterpret_cast<const void*>(&LoadLibraryA)) + "/" + file;
        return IsFile(candidate) ? candidate : "";
    }
    // Search order after the named folder: the caller's module folder, then HXT_BIN when set, then
    // this library's own folder; the first regular file wins.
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

// noinline keeps __builtin_return_address(0) pointing into LoadLibraryA's caller, so the caller's
// module folder is searched.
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
    // OpenModule is called directly rather than through LoadLibraryA, so the return address is
    // still this function's caller.
    return reinterpret_cast<HMODULE>(OpenModule(utf8.c_str(), __builtin_return_address(0)));
}

// Only handles counted by LoadLibrary are accepted; DllMain detach runs outside the lock and
// before dlclose, while the code is still mapped, and dlclose balances the dlopen of each load.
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
            WindowsNames().erase(handle);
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
    // An ordinal is a value of at most 0xFFFF passed as the pointer; it is looked up in the
    // module's exported table, which ends at ordinal 0, so ordinal 0 never matches.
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

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size)
{
    std::u16string path;
    {
        std::lock_guard g(Lock());
        auto it = WindowsNames().find(static_cast<void*>(module));
        if (it != WindowsNames().end())
            path = it->second;
    }
    // Modules not loaded through LoadLibrary fall back to host names: a null module is the
    // executable named ".exe", others take their link-map name with ".dll".
    if (path.empty()) {
        char host[4096] = {};
        if (!module) {
            // readlink does not add a terminator; the returned length is used instead.
            ssize_t n = readlink("/proc/self/exe", host, sizeof host - 1);
            if (n > 0)
                path = WindowsNameOf(std::string(host, size_t(n)), ".exe");
        } else if (link_map* map = nullptr; dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) {
            path = WindowsNameOf(map->l_name, ".dll");
        }
    }
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Too long: size-1 characters and a terminator are written and size is returned; a
    // 20-character path with size 10 copies 9 and returns 10.
    if (path.size() >= size) {
        path.copy(buffer, size - 1);
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    path.copy(buffer, path.size());
    buffer[path.size()] = 0;
    return DWORD(path.size());
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size)
{
    // One extra slot beyond size, while GetModuleFileNameW is still given size, so truncation is
    // detected there.
    std::vector<WCHAR> wide(size_t(size) + 1);
    DWORD n = GetModuleFileNameW(module, wide.data(), size);
    if (n == 0 || !buffer || size == 0)
        return n;
    std::string text = hxt::Utf16ToCodePage(std::u16string(wide.data()));
    DWORD copy = std::min<DWORD>(DWORD(text.size()), size - 1);
    std::memcpy(buffer, text.data(), copy);
    buffer[copy] = 0;
    // A truncated wide result still returns size; otherwise the count of bytes written after
    // conversion to the code page.
    return n == size ? size : copy;
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module)
{
    if (!module) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    std::string path;
    // With FROM_ADDRESS, name is read as an address inside a module and the module holding it is
    // found with dladdr.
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
    // RTLD_NOLOAD only finds modules already loaded and never loads one; a null path gives the
    // main program.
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

}  // extern "C"
