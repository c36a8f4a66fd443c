// portrest: the parallel-port driver switcher. Puts the maker's port driver (kxlpt.vxd) in
// place of the system's on LPT1 ("inst") and takes it out again ("help", "uninst").
#pragma once

#include <string>
#include <vector>

#include "win/registry.h"
#include "win/types.h"
#include "win/user.h"

namespace portrest {

// Command-line words as bits.
enum SwitcherMode : DWORD {
    kModeHelp = 1,
    kModeUninst = 2,
    kModeReboot = 4,
    kModeInst = 8,
};

// String table ids.
enum : UINT {
    IDS_WARNING = 1,
    IDS_PORT_CHANGED = 2,
    IDS_REBOOT_NOW = 3,
    IDS_PRINTER_SETUP = 4,
    IDS_SETUP_REBOOT = 5,
};

constexpr UINT_PTR kWaitTimer = 1;
constexpr UINT kWaitPeriodMs = 1000;
constexpr char kClassName[] = "PORTREST";
constexpr char kMakerKey[] = "SOFTWARE\\QEL\\QEL Printer Port";
constexpr char kClassRoot[] = "System\\CurrentControlSet\\Services\\Class\\";
constexpr char kLiveRoot[] = "Config Manager\\Enum";

// Port driver of a class key's PortDriver value.
enum PortDriverState { kLptVxd = 0, kKxlptVxd = 1, kEpxlptVxd = 2, k1284 = 3, kOtherDriver = 4 };

// What the program keeps for its whole run.
struct SwitcherState {
    HINSTANCE instance = nullptr;
    DWORD mode = 0;
    bool allowEndSession = false;
    bool timerActive = false;
    bool trayAtStart = false;
    std::string firstTitle, secondTitle;
    unsigned ticks = 0;  // timer ticks seen (read by tests)
    // What FindLptDevice found for the install.
    std::string livePath, nodePath, classPath, hardwareId, descKey;
    int portState = kOtherDriver;
};
SwitcherState& Switcher();
// A fresh state (a new program start).
void ResetSwitcher();

// Shell and command line.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);
bool ParseCommandLine(const char* commandLine);
bool MatchWord(const char** cursor, const char* word);
LRESULT SwitcherWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool StartInstallWait(HWND window);
bool OnInstallTimer(HWND window);
bool RebootNotice(HWND window);

// Install.
bool InstallPortDriver();
bool EnsureMakerKey(std::string* text);
bool FindLptDevice();
bool ReadPortValue(HKEY root, const std::string& path, const char* name, std::string* value);
bool SwitchRegistry();
bool NextKeyName(const std::string& path, bool instanceMode, std::string* newPath);
bool CopyKeyValues(const std::string& source, const std::string& target);
bool CopySubkeys(const std::string& node, const std::string& backup);
bool AppendListValue(const char* name, const std::string& item);
// Takes back a switch that an earlier install did not finish (a failure or a kill on the
// way), which the maker key records until the node is switched; true when there is none
// (any more), false when a step of it failed and the record stays.
bool TakeBackUnfinishedSwitch();
bool CopyInfAndDriver();
// Descriptions the restore recognises as the maker's ("QEL..."); the install writes no other.
bool IsOwnDescription(const std::string& desc);
bool LzCopyFile(const std::string& source, const std::string& target);
// The file an expansion is written to before it replaces its target: the target's name and this.
constexpr char kExpansionSuffix[] = ".new";
// The targets of LzCopyFile in the install, and that of the INF copy.
std::vector<std::string> ExpansionTargets();
std::string InfTarget();
// The copy steps' temporary files (leftovers.cpp): written down in the maker key before the
// first is made, with the folder the version library installs LPT.VXD in; removed by the end
// of the install, and by the next install or restore after a run that was stopped on the way.
// With atNextStart, a file that cannot be deleted now is left to the next start of Windows.
// False when one stays (the note then stays too) or the note cannot be crossed out;
// filesGone tells the first apart.
bool NoteCopying(const std::string& versionFolder);
bool RemoveCopyLeftovers(bool atNextStart, bool* filesGone = nullptr);

// Restore.
bool RestorePortDriver(HWND window);

// WININIT.INI's [rename] section: target (or NUL when empty) = source.
bool InsertWininitLine(const std::string& source, const std::string& target);
// Takes back a deletion of the file that an earlier restore left to the next start of Windows;
// false when WININIT.INI cannot be read or written.
bool DropWininitDeletion(const std::string& file);
// Deletes a file now or, when that fails, at the next start of Windows; false when the file
// stays and is not scheduled either.
bool RemoveAtNextStart(const std::string& file);
// Offsets into text; npos when there is none.
size_t FindSectionLine(const std::string& text, const char* header);
size_t FindSectionEnd(const std::string& text, size_t header);

// Shared helpers.
std::string WindowsDir();
std::string SystemDir();
// Windows 4.0 with the service-pack text " B" or " C": the INF goes to INF\OTHER.
bool InfInOtherFolder();
bool SameNoCase(const std::string& a, const std::string& b);
// A REG_SZ value of an open key; false when missing or of another type.
bool ReadText(HKEY key, const char* name, std::string* value);
bool WriteText(HKEY key, const char* name, const std::string& value);
// "Enum\<bus>\<device>\<instance>" with no empty part.
bool IsDeviceNodePath(const std::string& path);
// "<class>\<number>" with no empty part (a device node's Driver value).
bool IsClassReference(const std::string& driver);
std::string FilePart(const std::string& path);
bool FileExists(const std::string& path);
bool ReadWhole(const std::string& path, std::string* bytes);
// Whether a file is the package's replacement of LPT.VXD (as shipped) rather than the system's driver.
bool IsPackageCopy(const std::string& file);

}  // namespace portrest
