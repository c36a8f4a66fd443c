// Test controls of the setup area: the system version, the session, files in use, a
// simulated start of Windows and version data for stand-in files. System code never
// includes this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/types.h"

namespace hxt::setup::test {

// The version GetVersionExA reports (Windows 95 4.0.950 with no service-pack text by default).
void SetWindowsVersion(DWORD major, DWORD minor, DWORD build, const std::string& csd,
                       DWORD platform = 1 /* VER_PLATFORM_WIN32_WINDOWS */);
// ExitWindowsEx: the flags of every request, and whether the next ones start the ending.
const std::vector<UINT>& ExitWindowsRequests();
void RefuseExitWindows(bool refuse);

// Marks a file (a Windows path) in use, or no longer in use.
void SetFileInUse(const std::string& windowsPath, bool inUse);

// What Windows does when it starts: WININIT.INI's [rename] lines are carried out in order
// (a target NUL deletes the source, another target is replaced by the source; a name without
// a folder lies in the Windows folder), the file is renamed WININIT.BAK and no file stays in
// use. Returns the lines carried out.
std::vector<std::string> SimulateRestart();

// The groups of the sandbox's Program Manager, in order, with their items (name, command line).
struct ProgmanGroup {
    std::string name;
    std::vector<std::pair<std::string, std::string>> items;
};
std::vector<ProgmanGroup> ProgmanGroups();

// Drives the setup toolkit reports as removable (none unless set).
void SetRemovableDrive(char drive, bool removable);

// Resets the version, the session records and the removable drives; the current folder is
// again the one a program starts with (its working folder inside the sandbox, else C:\).
void Reset();

// A VS_VERSION_INFO block with the given file version (most and least significant parts) and,
// when given, a StringFileInfo "040904E4" with these name/text pairs.
std::vector<uint8_t> VersionBlock(uint32_t versionMS, uint32_t versionLS,
                                  const std::vector<std::pair<std::string, std::string>>& strings = {});

}  // namespace hxt::setup::test
