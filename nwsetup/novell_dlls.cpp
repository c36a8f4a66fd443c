// The Novell client libraries: a shipped copy replaces the system's at the next start of
// Windows only when it is the newer one.
#include <algorithm>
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

// The set-up's own folder of library copies in the Windows folder, where every uninstall
// finds it: the shipped copies waiting for the next start ("<name>"), the Windows folder's
// files while the copy runs ("WINDOWS\<name>") and the system folder's files that a
// replacement overwrites ("SYSTEM\<name>"), until the uninstall puts them back.
std::string SaveFolder() { return Installer().windowsDir + "NWSAVE"; }

bool MakeFolder(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) || CreateDirectoryA(path.c_str(), nullptr);
}

bool MakeSaveFolder(const char* sub)
{
    return MakeFolder(SaveFolder()) && (!*sub || MakeFolder(SaveFolder() + "\\" + sub));
}

bool SameBytes(const std::string& a, const std::string& b)
{
    HANDLE fa = CreateFileA(a.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE fb = CreateFileA(b.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    bool same = fa != INVALID_HANDLE_VALUE && fb != INVALID_HANDLE_VALUE;
    while (same) {
        char x[4096], y[4096];
        DWORD nx = 0, ny = 0;
        same = ReadFile(fa, x, sizeof x, &nx, nullptr) && ReadFile(fb, y, sizeof y, &ny, nullptr) && nx == ny &&
               std::memcmp(x, y, nx) == 0;
        if (nx == 0)
            break;
    }
    if (fa != INVALID_HANDLE_VALUE)
        CloseHandle(fa);
    if (fb != INVALID_HANDLE_VALUE)
        CloseHandle(fb);
    return same;
}

// The unique library names (NWIPXSPX.DLL stands twice in the table).
std::vector<std::string> LibraryNames()
{
    std::vector<std::string> names;
    for (const char* n : kNovellDlls)
        if (std::find(names.begin(), names.end(), n) == names.end())
            names.push_back(n);
    return names;
}

// Whether a file is there and its saved copy moved back over it (or the move scheduled).
bool PutBack(const std::string& saved, const std::string& target)
{
    if (!Exists(saved) || MoveFileExA(saved.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    SetupState& s = Installer();
    if (s.platform == kWindowsNt)
        return MoveFileExA(saved.c_str(), target.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
    return FCreateSysIniKeyValue((s.windowsDir + "WININIT.INI").c_str(), "rename", target.c_str(), saved.c_str(),
                                 cmoOverwrite);
}

}  // namespace

bool SaveWindowsLibraries()
{
    SetupState& s = Installer();
    s.keptDlls.clear();
    for (const std::string& name : LibraryNames()) {
        std::string file = s.windowsDir + name;
        if (!Exists(file))
            continue;
        if (!MakeSaveFolder("WINDOWS") || !CopyFileA(file.c_str(), (SaveFolder() + "\\WINDOWS\\" + name).c_str(), FALSE))
            return false;
        s.keptDlls.push_back(name);
    }
    return true;
}

bool RestoreWindowsLibraries()
{
    SetupState& s = Installer();
    for (const std::string& name : s.keptDlls) {
        std::string file = s.windowsDir + name, saved = SaveFolder() + "\\WINDOWS\\" + name;
        // The copy brought the shipped file: it waits in the set-up's folder for the next start.
        if (!SameBytes(file, saved) &&
            !MoveFileExA(file.c_str(), (SaveFolder() + "\\" + name).c_str(), MOVEFILE_REPLACE_EXISTING))
            return false;
        if (!MoveFileExA(saved.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING))
            return false;
    }
    return true;
}

bool PutBackLibraries()
{
    SetupState& s = Installer();
    bool ok = true;
    for (const std::string& name : LibraryNames()) {
        ok = PutBack(SaveFolder() + "\\SYSTEM\\" + name, s.systemDir + name) && ok;
        ok = PutBack(SaveFolder() + "\\WINDOWS\\" + name, s.windowsDir + name) && ok;
        std::string waiting = SaveFolder() + "\\" + name;
        if (Exists(waiting) && !DeleteFileA(waiting.c_str()))
            ok = false;
    }
    for (const char* sub : {"\\SYSTEM", "\\WINDOWS", ""}) {
        std::string folder = SaveFolder() + sub;
        DWORD a = GetFileAttributesA(folder.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && !RemoveDirectoryA(folder.c_str()))
            ok = false;
    }
    return ok;
}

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
        // A library that another product keeps in the Windows folder stays there: the shipped
        // copy then waits in the set-up's own folder.
        bool kept = std::find(s.keptDlls.begin(), s.keptDlls.end(), kNovellDlls[i]) != s.keptDlls.end();
        std::string shipped = (kept ? SaveFolder() + "\\" : s.windowsDir) + kNovellDlls[i],
                    system = s.systemDir + kNovellDlls[i];
        if (!Exists(shipped))
            continue;
        if (Exists(system) && !IsNewer(shipped, system)) {
            DeleteFileA(shipped.c_str());
            continue;
        }
        // The system's copy is kept until the uninstall puts it back.
        std::string saved = SaveFolder() + "\\SYSTEM\\" + kNovellDlls[i];
        if (Exists(system) && !Exists(saved) &&
            (!MakeSaveFolder("SYSTEM") || !CopyFileA(system.c_str(), saved.c_str(), TRUE))) {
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
