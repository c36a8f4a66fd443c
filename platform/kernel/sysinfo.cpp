// The system's version and folders.
#include "win/sysinfo.h"

#include <cstring>

#include "win/kernel.h"

namespace {

// With "C:\WINDOWS" (10 characters), a size of 10 returns 11, the size needed with the terminator;
// a size of 11 copies it and returns 10.
UINT CopyFolder(const char* folder, LPSTR buffer, UINT size)
{
    UINT length = UINT(std::strlen(folder));
    if (!buffer || size <= length)
        return length + 1;
    std::memcpy(buffer, folder, length + 1);
    return length;
}

}  // namespace

extern "C" {

BOOL GetVersionExA(LPOSVERSIONINFOA info)
{
    // The size field must match exactly, so callers passing a larger structure are also refused.
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Reports fixed version numbers for the NT platform with an empty service-pack string.
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 2195;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) { return CopyFolder("C:\\WINDOWS", buffer, size); }
UINT GetSystemDirectoryA(LPSTR buffer, UINT size) { return CopyFolder("C:\\WINDOWS\\SYSTEM32", buffer, size); }

}  // extern "C"
