// nwsetup: set-up and uninstall of the NetWare print utility. This part holds the pieces
// that work on the installed system: the Novell client libraries replaced at the next start,
// the uninstall, the running-utility test and the Program Manager commands.
#pragma once

#include <string>

#include "win/types.h"

namespace nwsetup {

enum Platform { kWindows95 = 1, kWindowsNt = 2 };

struct SetupState {
    int platform = kWindows95;
    std::string windowsDir;  // with a trailing backslash
    std::string systemDir;   // with a trailing backslash
    std::string installDir;  // without one
    bool clientPresent = false;
    bool restartNeeded = false;
};
SetupState& Installer();
// The folders of the running system (platform, Windows and system folders), the install
// folder at its default.
void InitSetupState();

// Replaces the shipped Novell client libraries (copied into the Windows folder) over the
// system folder's copies at the next start when they are newer; removes the others.
void ReplaceNovellDlls();

enum UninstallResult {
    kUninstalled = 0,
    kNoSuchFolder = 1,
    kNotInstalledHere = 2,
    kUninstallAborted = 3,
    kFolderLeftBehind = 4,  // files removed, a folder could not be: already reported
};
int UninstallUtility();
bool IsUtilityRunning(const std::string& path);
bool ProgmanExecute(const std::string& command);

}  // namespace nwsetup
