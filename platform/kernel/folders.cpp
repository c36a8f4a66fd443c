// The Windows folder and the system folder.
#include "win/folders.h"

#include <cstring>

namespace {

UINT CopyFolder(const char* folder, LPSTR buffer, UINT size)
{
    // A null or too small buffer returns the size needed. For example, "C:\WINDOWS" needs size 11;
    // with size 11 it is copied and 10 is returned.
    UINT length = UINT(std::strlen(folder));
    if (!buffer || size <= length)
        return length + 1;
    std::memcpy(buffer, folder, length + 1);
    return length;
}

}  // namespace

extern "C" {

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) { return CopyFolder("C:\\WINDOWS", buffer, size); }
UINT GetSystemDirectoryA(LPSTR buffer, UINT size) { return CopyFolder("C:\\WINDOWS\\SYSTEM32", buffer, size); }

}  // extern "C"
