// The uninstall of the utility from its install folder.
#include <strings.h>

#include <vector>

#include "nwsetup.h"
#include "win/file.h"
#include "win/inifile.h"
#include "win/sysinfo.h"
#include "win/user.h"

namespace nwsetup {

namespace {

const char* const kUtilityFiles[] = {"nwprutil.exe",  "nwprutil.hlp",  "nwprutil1.hlp", "nwprutil2.hlp", "nwprutil3.hlp",
                                     "nwprutil.gid",  "nwprutil1.gid", "nwprutil2.gid", "nwprutil3.gid", "ptest.ps",
                                     "readme.txt",    "readme.wri",    "readme.doc",    "NWNET.DLL",     "NWPSRV.DLL",
                                     "NWLOCALE.DLL",  "NWCALLS.DLL",   "NWIPXSPX.DLL",  "CALWIN16.DLL",  "CLNWIN16.DLL",
                                     "NCPWIN16.DLL",  "LOCWIN16.DLL",  "NETWIN16.DLL",  "NWIPXSPX.DLL",  "PRTWIN16.DLL",
                                     "CLXWIN16.DLL"};
const char* const kNlsFiles[] = {"UNI_1252.001", "1252_UNI.001", "UNI_COL.001", "UNI_MON.001"};

bool IsFolder(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// A file of the set-up that is gone, or was not there.
bool Removed(const std::string& path) { return DeleteFileA(path.c_str()) || !IsFile(path); }

// Tells the user which piece stays: the uninstall is not finished, and a later one goes on.
void ReportLeft(const LeftPiece& left)
{
    std::string text = "Uninstall is not complete: " + left.what + " could not be " + left.could +
                       ". Please close the programs that may use it, and uninstall again.";
    MessageBoxA(nullptr, text.c_str(), "Uninstall Message", MB_OK | MB_ICONEXCLAMATION);
}

// An uninstall under way is written down in the Windows folder, with the folder it empties,
// before its first change, and crossed out once that folder is gone. The file that marks the
// installation goes among the last steps, so a retry after one of those failed (the removal of
// the emptied folder, or of this note) finds the note instead and finishes the uninstall. The
// note names one folder: another folder without the marker is still not an installation.
std::string UninstallNote() { return Installer().windowsDir + "NWPRUNIN.INI"; }

bool UninstallUnderWay(const std::string& dir)
{
    char folder[MAX_PATH] = "";
    GetPrivateProfileStringA("Uninstall", "Folder", "", folder, sizeof folder, UninstallNote().c_str());
    return *folder && strcasecmp(folder, dir.c_str()) == 0;
}

// The uninstall's end once the folder is gone; false, with the message shown, when the note stays.
bool CrossOutUninstall()
{
    if (Removed(UninstallNote()))
        return true;
    ReportLeft({UninstallNote(), "removed"});
    return false;
}

// Removes a folder; false, with the message shown, when it cannot be removed.
bool RemoveFolder(const std::string& path)
{
    if (RemoveDirectoryA(path.c_str()))
        return true;
    MessageBoxA(nullptr, "Specified directory could not be removed because it is not empty or is not found!", "Error",
                MB_OK);
    return false;
}

}  // namespace

bool IsUtilityRunning(const std::string& path)
{
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    if (Installer().platform == kWindowsNt)
        return FindWindowA("NwprUtilWClass", "Kvix NetWare Utility") != nullptr;
    h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return true;
    CloseHandle(h);
    return false;
}

int UninstallUtility()
{
    SetupState& s = Installer();
    const std::string& dir = s.installDir;
    // An uninstall under way goes on whatever is left of its folder: one removed by hand
    // since may have left the libraries in the set-up's folder and the next start's work.
    const bool underWay = UninstallUnderWay(dir);
    if (!IsFolder(dir) && !underWay)
        return kNoSuchFolder;
    std::string exe = dir + "\\nwprutil.exe";
    if (!IsFile(exe) && !underWay)
        return kNotInstalledHere;
    if (MessageBoxA(nullptr, "Uninstall NetWare Utility Files?", "Uninstall", MB_YESNO) != IDYES)
        return kUninstallAborted;
    while (IsUtilityRunning(exe))
        if (MessageBoxA(nullptr,
                        "Kvix NetWare Utility is currently running. Please close this application first before "
                        "uninstalling.",
                        "Uninstall Message", MB_RETRYCANCEL) != IDRETRY)
            return kUninstallAborted;
    // The libraries come back before anything else goes, and the file that marks the
    // installation goes last: an uninstall stopped on the way is finished by the next one.
    LeftPiece left{};
    if (!underWay &&
        !WritePrivateProfileStringA("Uninstall", "Folder", dir.c_str(), UninstallNote().c_str())) {
        ReportLeft({UninstallNote(), "written"});
        return kUninstallIncomplete;
    }
    if (!PutBackLibraries(&left)) {
        ReportLeft(left);
        return kUninstallIncomplete;
    }
    auto stays = [&left](const std::string& what, const char* could = "removed") {
        if (left.what.empty())
            left = {what, could};
    };
    for (const char* f : kUtilityFiles)
        if (std::string path = dir + "\\" + f; path != exe && !Removed(path))
            stays(path);
    bool nlsGone = true;
    std::string nls = dir + "\\NLS";
    if (IsFolder(nls)) {
        for (const char* f : kNlsFiles)
            if (std::string path = nls + "\\" + f; !Removed(path))
                stays(path);
        // A folder that holds the user's own files stays, with its message, and keeps the
        // installation for a later uninstall.
        nlsGone = left.what.empty() && RemoveFolder(nls);
    }
    if (std::string cfg = s.windowsDir + "nwprutil.cfg"; !Removed(cfg))
        stays(cfg);
    char load[512];
    if (GetProfileStringA("windows", "load", "\x01", load, sizeof load) == 0 &&
        (!WriteProfileStringA("windows", "load", nullptr) || !WriteProfileStringA("windows", "load", "")))
        stays(s.windowsDir + "WIN.INI", "updated");
    // A group that is already gone has no items to delete: its commands are skipped.
    if (ProgmanExecute("[ShowGroup(Kvix NetWare Utility,1)]", true) &&
        (!ProgmanExecute("[DeleteItem(Kvix NetWare Utility)]") ||
         !ProgmanExecute("[DeleteItem(Kvix NetWare Utility Help)]") ||
         !ProgmanExecute("[DeleteGroup(Kvix NetWare Utility)]")))
        stays("the Program Manager group Kvix NetWare Utility");
    if (left.what.empty() && nlsGone && !Removed(exe))
        stays(exe);
    if (!left.what.empty())
        ReportLeft(left);
    if (!left.what.empty() || !nlsGone)
        return kUninstallIncomplete;
    // The install folder goes last; one that still holds the user's own files stays, with
    // its message, and is not a finished uninstall.
    return (!IsFolder(dir) || RemoveFolder(dir)) && CrossOutUninstall() ? kUninstalled : kUninstallIncomplete;
}

}  // namespace nwsetup
