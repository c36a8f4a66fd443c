/*
 * Keeps one set-up state for the whole process and refills it from the running system: the
 * platform, the Windows and system folders, and the default install folder.
 */
#include <cctype>

#include "nwsetup.h"
#include "win/file.h"
#include "win/sysinfo.h"

namespace nwsetup {

SetupState& Installer()
{
    static auto* s = new SetupState;
    return *s;
}

void InitSetupState()
{
    SetupState& s = Installer();
    // The frame window survives the reset, and every other field goes back to its default.
    HWND frame = s.frame;
    s = SetupState();
    s.frame = frame;
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    s.platform = GetVersionExA(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_NT ? kWindowsNt : kWindows95;
    char buf[MAX_PATH];
    UINT n = GetWindowsDirectoryA(buf, sizeof buf);
    // A failure (0) or a result too long for the buffer leaves only the trailing backslash.
    s.windowsDir = std::string(buf, n < sizeof buf ? n : 0) + "\\";
    if (s.platform == kWindowsNt) {
        s.systemDir = s.windowsDir + "SYSTEM\\";
    } else {
        n = GetSystemDirectoryA(buf, sizeof buf);
        s.systemDir = std::string(buf, n < sizeof buf ? n : 0) + "\\";
    }
    char drive = char(std::toupper(static_cast<unsigned char>(s.windowsDir.empty() ? 'C' : s.windowsDir[0])));
    s.installDir = std::string(1, drive) + ":\\NWPRUTIL";
}

}  // namespace nwsetup
