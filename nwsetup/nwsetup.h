// nwsetup: set-up and uninstall of the NetWare print utility over the setup toolkit.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace nwsetup {

enum Platform { kWindows95 = 1, kWindowsNt = 2 };

struct SetupState {
    int platform = kWindows95;
    std::string windowsDir;  // with a trailing backslash
    std::string systemDir;   // with a trailing backslash
    std::string installDir;  // without one
    std::string sourceDir;   // "STF_SRCDIR", with a trailing backslash
    std::string nlsDir;      // the NLS source folder chosen in the login-folder dialog
    // Libraries that stood in the Windows folder before the copy and are kept there.
    std::vector<std::string> keptDlls;
    bool clientPresent = false;
    bool restartNeeded = false;
    bool failureReported = false;
    HWND frame = nullptr;
};
SetupState& Installer();
// The folders of the running system (platform, Windows and system folders), the install
// folder at its default.
void InitSetupState();

// Replaces the shipped Novell client libraries (copied into the Windows folder) over the
// system folder's copies at the next start when they are newer; removes the others. False
// when a library could not be removed, kept or scheduled.
bool ReplaceNovellDlls();
// Another product's libraries in the Windows folder: saved before the copy of group 3 and put
// back after it (the shipped copies set aside for the replacement); false when one could not be.
bool SaveWindowsLibraries();
bool RestoreWindowsLibraries();
// The uninstall's part: the replacements that the install left to the next start taken
// back (its WININIT.INI lines and the shipped copies waiting for them), every saved library
// back in its folder and the set-up's folder gone; false, with the piece that stays, when
// one step fails.
struct LeftPiece {
    std::string what;   // a file, a folder or the Program Manager group
    const char* could;  // what could not be done with it: "removed", "put back", "updated"
};
bool PutBackLibraries(LeftPiece* left);

enum UninstallResult {
    kUninstalled = 0,
    kNoSuchFolder = 1,
    kNotInstalledHere = 2,
    kUninstallAborted = 3,
    kUninstallIncomplete = 4,  // a file or folder stays, or a library is not back: already reported
};
int UninstallUtility();

int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);
void WelcomeDialog();
void CustomInstallDialog();
void InstallDirDialog();
int LoginDirDialog();  // 1 with an NLS source chosen, 0 for Back
void InfoDialog(WORD id);  // 6300 or 6400
void InstallUtility();
void AddGroupSections(int group);
void GroupCost(int group);
// Whether the group's check box in the custom-install dialog is ticked.
bool GroupTicked(int group);
void DriveStatus();
void ConfirmQuit();
// Reports the failed installation (once) and ends the program: WinMain returns 0.
[[noreturn]] void FatalSetupError();
BOOL EnableShutdownPrivilege();
// The registry calls of ADVAPI32.DLL, loaded by name from the system folder; false when one
// is missing.
bool LoadRegistryCalls();
void ReleaseRegistryCalls();
// Windows NT's list of files moved at its next start (source and target in turn, an empty
// target deleting the source), read and written through those calls; false when it could
// not be.
bool ReadPendingMoves(std::vector<std::u16string>* items);
bool WritePendingMoves(const std::vector<std::u16string>& items);
// Whether the Novell client is installed (through the registry calls of ADVAPI32.DLL).
bool NovellClientPresent();
bool IsUtilityRunning(const std::string& path);
// quiet: a failed transaction shows no message.
bool ProgmanExecute(const std::string& command, bool quiet = false);

}  // namespace nwsetup
