// The Novell client libraries: a shipped copy replaces the system's at the next start of
// Windows only when it is the newer one.
#include <cstring>
#include <vector>

#include "nwsetup.h"
#include "win/file.h"
#include "win/inifile.h"
#include "win/setupkit.h"
#include "win/sysinfo.h"
#include "win/winver.h"

namespace nwsetup {

namespace {

const char* const kNovellDlls[13] = {"NWNET.DLL",    "NWPSRV.DLL",   "NWLOCALE.DLL", "NWCALLS.DLL", "NWIPXSPX.DLL",
                                     "CALWIN16.DLL", "CLNWIN16.DLL", "NCPWIN16.DLL", "LOCWIN16.DLL", "NETWIN16.DLL",
                                     "NWIPXSPX.DLL", "PRTWIN16.DLL", "CLXWIN16.DLL"};

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool FileVersion(const std::string& path, uint64_t* version)
{
    DWORD handle = 0, size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (!size)
        return false;
    std::vector<BYTE> data(size);
    void* value = nullptr;
    UINT len = 0;
    if (!GetFileVersionInfoA(path.c_str(), handle, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", &value, &len) || len < sizeof(VS_FIXEDFILEINFO))
        return false;
    VS_FIXEDFILEINFO f;
    std::memcpy(&f, value, sizeof f);
    *version = uint64_t(f.dwFileVersionMS) << 32 | f.dwFileVersionLS;
    return true;
}

bool WriteTime(const std::string& path, FILETIME* time)
{
    WIN32_FILE_ATTRIBUTE_DATA d{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d))
        return false;
    *time = d.ftLastWriteTime;
    return true;
}

// Whether the shipped copy is newer: by version data when both files carry it (equal
// versions keep the system's copy), else by their write times.
bool IsNewer(const std::string& shipped, const std::string& system)
{
    uint64_t a = 0, b = 0;
    if (FileVersion(shipped, &a) && FileVersion(system, &b))
        return a > b;
    FILETIME ta{}, tb{};
    return WriteTime(shipped, &ta) && WriteTime(system, &tb) && CompareFileTime(&ta, &tb) == 1;
}

}  // namespace

void ReplaceNovellDlls()
{
    SetupState& s = Installer();
    size_t first = 0, last = 5;
    if (s.clientPresent) {
        first = 5;
        last = s.platform == kWindowsNt ? 13 : 12;
    }
    bool wininitReady = false;
    for (size_t i = first; i < last; ++i) {
        std::string shipped = s.windowsDir + kNovellDlls[i], system = s.systemDir + kNovellDlls[i];
        if (!Exists(shipped))
            continue;
        if (Exists(system) && !IsNewer(shipped, system)) {
            DeleteFileA(shipped.c_str());
            continue;
        }
        if (s.platform == kWindowsNt) {
            if (MoveFileExA(system.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) &&
                MoveFileExA(shipped.c_str(), system.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT))
                s.restartNeeded = true;
            continue;
        }
        std::string wininit = s.windowsDir + "WININIT.INI";
        if (!wininitReady && !Exists(wininit)) {
            HANDLE h = CreateFileA(wininit.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE)
                CloseHandle(h);
        }
        wininitReady = true;
        if (FCreateSysIniKeyValue(wininit.c_str(), "rename", system.c_str(), shipped.c_str(), cmoOverwrite))
            s.restartNeeded = true;
    }
}

}  // namespace nwsetup
